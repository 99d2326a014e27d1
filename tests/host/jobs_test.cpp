// icvconv --jobs: a regular file converted on several threads gives exactly what one job gives
// (output, messages with their lines and offsets, exit status), wherever the file is cut.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

// icvconv is built as the tests are; a sanitizer's own memory hides what icvconv takes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// -o writes the pieces in place into a file in memory: /dev/shm where that is a tmpfs.
std::filesystem::path memory_dir() {
    struct statfs fs;
    if (statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

const std::string korean = read_file(sample_cp949);
const std::string korean_utf8 = read_file(sample_utf8);

struct JobsCase {
    const char *what;
    std::string input;
    std::vector<std::string> args;
};

// Where the output goes. A pipe takes it in order; a regular file has the threads write their
// pieces at their places, unless it is opened for appending.
enum class Destination { pipe, file, appended, output_file };

const char *shown(Destination to) {
    switch (to) {
    case Destination::pipe:
        return "to a pipe";
    case Destination::file:
        return "to a regular file on standard output";
    case Destination::appended:
        return "appended to a regular file";
    case Destination::output_file:
        return "to a new file with -o";
    }
    return "";
}

// icvconv with its output to `to` in `dir`; `out` of the result is what the output then holds.
// A file on standard output starts with old text longer than some outputs, which a conversion
// overwrites from its start and leaves as it is past its end.
RunResult icvconv_to(Destination to, const TempDir &dir, std::vector<std::string> args) {
    const std::string out = (dir / "out.txt").string();
    std::filesystem::remove(out);
    RunOptions options;
    if (to == Destination::file || to == Destination::appended)
        write_file(out, repeat("old text\n", 20));
    if (to == Destination::file) options.stdout_to = out;
    if (to == Destination::appended) options.stdout_append_to = out;
    if (to == Destination::output_file) args.insert(args.end(), {"-o", out});
    RunResult r = icvconv_run(args, options);
    if (to != Destination::pipe)
        r.out = std::filesystem::exists(out) ? read_file(out) : "(no file)";
    return r;
}

// Each case on one job and on several, with pieces small enough that the file is cut in many
// places, also right before and after the interesting bytes, to every kind of output.
void expect_same_as_one_job(const std::vector<JobsCase> &cases,
                            const std::vector<std::string> &common = {},
                            const std::vector<std::string> &piece_sizes = {"1", "7", "300"}) {
    TempDir dir(memory_dir());
    const std::string file = (dir / "in.txt").string();
    for (const JobsCase &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, c.input);
        std::vector<std::string> args = common;
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(file);
        for (Destination to : {Destination::pipe, Destination::file, Destination::appended,
                               Destination::output_file}) {
            SCOPED_TRACE(shown(to));
            std::vector<std::string> one = args;
            one.insert(one.begin(), "--jobs=1");
            RunResult expected = icvconv_to(to, dir, one);
            for (const std::string &piece : piece_sizes) {
                SCOPED_TRACE("--piece-size=" + piece);
                std::vector<std::string> many = args;
                many.insert(many.begin(), {"--jobs=4", "--piece-size=" + piece});
                RunResult r = icvconv_to(to, dir, many);
                EXPECT_EQ(r.exit_status, expected.exit_status);
                EXPECT_EQ(r.err, expected.err);
                EXPECT_TRUE(r.out == expected.out) << "the output differs";
            }
        }
    }
}

TEST(IcvconvJobs, CleanTextIsTheSame) {
    RunResult r = icvconv_run({"--jobs=3", "--piece-size=5", sample_cp949});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, korean_utf8);
    EXPECT_EQ(r.err, "");
}

TEST(IcvconvJobs, CP949UnderEveryPolicy) {
    const std::string text = repeat(korean, 40);
    const std::string middle = text.substr(0, text.size() / 2);
    const std::string rest = text.substr(text.size() / 2);
    const std::vector<JobsCase> inputs = {
        {"clean", text, {}},
        {"a lead byte before a space", middle + "\xB0 " + rest, {}},
        {"a lead byte before a line end", middle + "\xB0\n" + rest, {}},
        {"a stray 0xFF and 0x80", middle + "\xFF" + rest + "\x80" + "x\n", {}},
        {"cut in the last character", text + "\xB0", {}},
        {"Hangul with no byte below 0x80 for long", middle + repeat("\xB0\xA1", 2000) + rest, {}},
        {"an illegal pair inside that run",
         middle + repeat("\xB0\xA1", 1000) + "\xC9\xA1" + repeat("\xB0\xA1", 1000) + rest,
         {}},
        {"empty", "", {}},
    };
    for (const std::vector<std::string> &policy :
         {std::vector<std::string>{}, {"-c"}, {"--replace"}, {"--hex"}}) {
        SCOPED_TRACE(testing::PrintToString(policy));
        std::vector<JobsCase> cases = inputs;
        for (JobsCase &c : cases)
            c.args = policy;
        expect_same_as_one_job(cases);
    }
}

TEST(IcvconvJobs, StopsWhereOneJobStopsWithTheWholeFilesLineAndOffset) {
    TempDir dir;
    const std::string text = repeat("abc\n", 1000);
    write_file(dir / "in.txt", text + "\xB0 " + text);
    RunResult r = icvconv_run({"--jobs=4", "--piece-size=16", (dir / "in.txt").string()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(r.err, "icvconv: " + (dir / "in.txt").string() +
                         ":1001: illegal input at byte 4000 (0xB0)\n");
}

// Hex forms are ASCII, read across characters: pieces then start only after a line end.
TEST(IcvconvJobs, HexFormsInTheInput) {
    const std::string forms = "IL--B0IL--A1 IL--FF x IL--B0\nIL--A1 IL-";
    expect_same_as_one_job({
        {"forms", repeat(forms + "\n", 200), {"--from-hex"}},
        {"forms, illegal restored bytes", repeat(forms + "\n", 200), {"--from-hex", "--hex"}},
        {"a form cut by the end", repeat(forms + "\n", 200) + "IL--B", {"--from-hex", "--hex"}},
        {"no line ends", repeat(forms, 200), {"--from-hex"}},
    });
}

TEST(IcvconvJobs, UTF8ToCP949WithCharactersTheTargetLacks) {
    const std::string lacking = "5\xE2\x82\xAC \xC3\xA9!\n"; // 5€ é!
    const std::string text = repeat(korean_utf8 + lacking, 30);
    const std::string middle = text.substr(0, text.size() / 2);
    const std::string rest = text.substr(text.size() / 2);
    const std::vector<JobsCase> inputs = {
        {"clean", text, {}},
        {"a cut sequence before ASCII", middle + "\xE2\x82" + "A" + rest, {}},
        {"a surrogate", middle + "\xED\xA0\x80" + rest, {}},
        {"cut in the last character", text + "\xE2\x82", {}},
        // Under transliteration, the first character that still became "?" is far in.
        {"the first replaced late", repeat(korean_utf8 + "5\xE2\x82\xAC\n", 30) + "\xC3\xA9\n", {}},
    };
    for (const std::vector<std::string> &policy : {std::vector<std::string>{},
                                                   {"-c"},
                                                   {"--replace"},
                                                   {"--hex"},
                                                   {"--non-id=drop"},
                                                   {"--non-id=hex"},
                                                   {"--non-id=translit"},
                                                   {"-s"}}) {
        SCOPED_TRACE(testing::PrintToString(policy));
        std::vector<JobsCase> cases = inputs;
        for (JobsCase &c : cases)
            c.args = policy;
        expect_same_as_one_job(
            cases, {"--module-dir", host_test_module_dir, "-f", "UTF-8", "-t", "MS-CP949"});
    }
}

// A BOM at the start of UTF-8 input is left out before the first piece; --add-bom comes before
// the first byte of output, whichever piece writes it.
TEST(IcvconvJobs, BomDroppedAndAdded) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string text = repeat(korean_utf8 + bom + "\r\n", 30);
    expect_same_as_one_job(
        {
            {"a BOM at the start", bom + text, {}},
            {"kept", bom + text, {"--keep-bom"}},
            {"illegal input in the first piece", bom + "ab\xFF" + text, {}},
            {"a BOM alone", bom, {}},
        },
        {"-s", "-f", "UTF-8", "-t", "MS-CP949"});
    expect_same_as_one_job({
        {"added", repeat(korean, 30), {"--add-bom"}},
        {"added before illegal input", "\xFF" + repeat(korean, 30), {"--add-bom"}},
    });
}

// -i with several jobs: each file as one job converts it.
TEST(IcvconvJobs, InPlace) {
    TempDir one, many;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string text = repeat(korean_utf8 + "\r\n", 30);
    for (const TempDir *dir : {&one, &many}) {
        write_file(*dir / "a.txt", bom + text);
        write_file(*dir / "b.txt", text + bom + "\xFF" + text);
        write_file(*dir / "c.txt", bom + bom + text);
    }
    auto in_place = [](const TempDir &dir, const std::string &jobs) {
        RunOptions options;
        options.cwd = dir.path().string();
        return icvconv_run({jobs, "--piece-size=9", "-f", "UTF-8", "-t", "MS-CP949", "-i", "a.txt",
                            "b.txt", "c.txt"},
                           options);
    };
    RunResult expected = in_place(one, "--jobs=1");
    RunResult r = in_place(many, "--jobs=4");
    EXPECT_EQ(expected.exit_status, 1);
    EXPECT_EQ(r.exit_status, expected.exit_status);
    EXPECT_EQ(r.err, expected.err);
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(many / name) == read_file(one / name));
    }
    EXPECT_TRUE(read_file(many / "b.txt") == text + bom + "\xFF" + text);
}

// Pieces whose output fills many blocks, written while they are converted: where one turns out
// not to convert on its own, what was written of it is not written again.
TEST(IcvconvJobs, PiecesWrittenAsTheyAreConverted) {
    const std::string text = repeat(korean, 1500); // about 2 MB
    const size_t late = text.size() * 2 / 3;       // deep inside a piece of 1 MB
    const std::string broken = text.substr(0, late) + "\xC9\xA1" + text.substr(late);
    const std::vector<JobsCase> inputs = {
        {"clean", text, {}},
        {"an illegal pair late in a piece", broken, {}},
        {"the same, written as hex forms", broken, {"--hex"}},
        {"cut in the last character", text + "\xB0", {}},
    };
    expect_same_as_one_job(inputs, {}, {"100000", "1000000"});
}

// Lines of 0xFF bytes, 2,000,000 of them: no piece can end inside one, and --hex writes six
// bytes for each; the output of the pieces in flight would take hundreds of MB.
TEST(IcvconvJobs, MemoryStaysBoundedWhateverThePiecesWrite) {
    if (SANITIZED) GTEST_SKIP() << "a sanitizer's memory hides the bound";
    TempDir dir(memory_dir());
    const std::string file = (dir / "ff.txt").string(), out = (dir / "out.txt").string();
    const size_t line = 2000000, lines = 20;
    write_file(file, repeat(std::string(line - 1, '\xFF') + "\n", lines));
    RunResult r = icvconv_run({"--jobs=15", "--piece-size=1000000", "--hex", file, "-o", out});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(out), lines * ((line - 1) * 6 + 1));
    // 64 MiB for the threads, and what the process takes besides.
    EXPECT_LT(r.max_rss_kib, 96 * 1024);
}

// Whatever the limit on its address space, icvconv ends with the whole output, or with a message
// and the output file as it was (status 1 for an allocation that failed); it never aborts. Limits
// under which the program cannot even load its modules (icvconv --list fails) are left out: there
// the loader fails, or the C++ runtime, which then has no room for its emergency pool and ends the
// first exception with std::terminate, before icvconv's code has any say.
TEST(IcvconvJobs, UnderAnAddressSpaceLimit) {
    if (SANITIZED) GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
    TempDir dir(memory_dir());
    const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
    write_file(in, repeat(korean, 3000)); // about 4 MB
    const std::string expected = repeat(korean_utf8, 3000);
    bool out_of_memory = false;
    const unsigned long limits_mb[] = {4,  5,  6,  7,  8,  9,  10, 11, 12, 13,  14,  15, 16,
                                       18, 20, 24, 28, 32, 40, 48, 64, 96, 128, 256, 512};
    for (unsigned long mb : limits_mb) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        write_file(out, "old");
        RunOptions limited;
        limited.address_space = mb * 1000000;
        // Just above the least that the loader needs, the C++ runtime starts without the memory
        // it keeps for throwing exceptions, and the first one aborts the process: a limit under
        // which icvconv cannot even list its modules tells nothing of the conversion.
        if (icvconv_run({"--list"}, limited).signal != 0) continue;
        RunResult r = icvconv_run({"--jobs=64", "--piece-size=65536", in, "-o", out}, limited);
        EXPECT_EQ(r.signal, 0) << r.err;
        if (r.exit_status == 0) {
            EXPECT_TRUE(read_file(out) == expected);
            continue;
        }
        EXPECT_NE(r.err, "");
        EXPECT_EQ(read_file(out), "old");
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.txt", "out.txt"}));
        if (r.exit_status == 1) {
            EXPECT_EQ(r.err, "icvconv: out of memory\n");
            out_of_memory = true;
        }
    }
    EXPECT_TRUE(out_of_memory) << "no limit made an allocation fail after the output was opened";
}

TEST(IcvconvJobs, SeveralFilesAndAnOutputFile) {
    TempDir dir(memory_dir());
    const std::string good = repeat(korean, 20);
    write_file(dir / "a.txt", good);
    write_file(dir / "b.txt", good + "\xFF" + good);
    write_file(dir / "out.txt", "old");
    const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string();
    const std::string out = (dir / "out.txt").string();

    RunResult both = icvconv_run({"--jobs=4", "--piece-size=9", a, a, "-o", out});
    EXPECT_EQ(both.exit_status, 0);
    EXPECT_EQ(read_file(out), repeat(korean_utf8, 40));

    // Bad input in the second file: one job's message, and the output file as it was.
    RunResult one = icvconv_run({"--jobs=1", a, b, a});
    RunResult many = icvconv_run({"--jobs=4", "--piece-size=9", a, b, a});
    EXPECT_EQ(many.exit_status, 1);
    EXPECT_EQ(many.err, one.err);
    EXPECT_TRUE(many.out == one.out);
    write_file(dir / "out.txt", "old");
    RunResult kept = icvconv_run({"--jobs=4", "--piece-size=9", a, b, "-o", out});
    EXPECT_EQ(kept.exit_status, 1);
    EXPECT_EQ(read_file(out), "old");
}

// -o writes the pieces into the file's new content at their places: into a temporary file that
// takes the name's place, and into the aside copy that is copied back into a file with another
// link. Pieces of Hangul, of ASCII and of hex forms of illegal bytes differ in size.
TEST(IcvconvJobs, OutputFileWrittenInPlace) {
    TempDir dir(memory_dir());
    const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += korean + repeat("ascii ", i) + "\n" + std::string(i % 7 * 100, '\xFF') + "\n";
    write_file(in, text);
    const std::vector<std::string> args = {"--hex", "--piece-size=20000", in, "-o", out};
    std::vector<std::string> one = args, many = args;
    one.insert(one.begin(), "--jobs=1");
    many.insert(many.begin(), "--jobs=8");
    ASSERT_EQ(icvconv_run(one).exit_status, 0);
    const std::string expected = read_file(out);

    std::filesystem::remove(out);
    RunResult fresh = icvconv_run(many);
    EXPECT_EQ(fresh.exit_status, 0) << fresh.err;
    EXPECT_TRUE(read_file(out) == expected) << "a new file";

    write_file(out, "old");
    std::filesystem::create_hard_link(out, dir / "link.txt");
    RunResult linked = icvconv_run(many);
    EXPECT_EQ(linked.exit_status, 0) << linked.err;
    EXPECT_TRUE(read_file(out) == expected) << "a file with another link";
    EXPECT_EQ(std::filesystem::hard_link_count(out), 2u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.txt", "link.txt", "out.txt"}));
}

// A disk that fills while the pieces are written: the message and the status of one job, and
// nothing left behind.
TEST(IcvconvJobs, AFullDiskUnderTheOutputFile) {
    if (geteuid() != 0) GTEST_SKIP() << "NOT TESTED: needs root to mount a small file system";
    TempDir dir;
    const std::filesystem::path small = dir / "small";
    std::filesystem::create_directory(small);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string in = (dir / "in.txt").string(), out = (small / "out.txt").string();
    write_file(in, repeat(korean, 6000)); // about 2.4 MB of output
    for (const char *jobs : {"--jobs=1", "--jobs=8"}) {
        SCOPED_TRACE(jobs);
        RunResult r = icvconv_run({jobs, "--piece-size=20000", in, "-o", out});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "icvconv: " + out + ": write error: No space left on device\n");
        EXPECT_EQ(names_in(small), std::vector<std::string>{});
    }
}

// Writing fails with pieces still being converted: the threads stop, and the run ends as one
// job's does.
TEST(IcvconvJobs, AFailedWriteEndsTheRunAsOneJobs) {
    TempDir dir;
    const std::string file = (dir / "in.txt").string();
    write_file(file, repeat(korean, 400));
    RunOptions full;
    full.stdout_append_to = "/dev/full";
    RunOptions closed;
    closed.close_stdout_after = 1000;
    closed.ignore_sigpipe = true;
    RunOptions killed;
    killed.close_stdout_after = 1000;
    for (const RunOptions &options : {full, closed, killed}) {
        RunResult one = icvconv_run({"--jobs=1", file}, options);
        RunResult many = icvconv_run({"--jobs=4", "--piece-size=64", file}, options);
        EXPECT_EQ(many.exit_status, one.exit_status);
        EXPECT_EQ(many.signal, one.signal);
        EXPECT_EQ(many.err, one.err);
    }
}

TEST(IcvconvJobs, PipesStaySequentialAndTheValueIsChecked) {
    RunResult piped = icvconv_pipe({"--jobs=4", "--piece-size=3"}, korean);
    EXPECT_EQ(piped.exit_status, 0);
    EXPECT_EQ(piped.out, korean_utf8);
    for (const char *bad : {"--jobs=0", "--jobs=x", "--jobs=-2", "--jobs=100000"}) {
        SCOPED_TRACE(bad);
        RunResult r = icvconv_run({bad, sample_cp949});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find("for --jobs"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace icv_test

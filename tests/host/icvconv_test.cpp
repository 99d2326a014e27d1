// icvconv run as a subprocess on files and pipes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

const std::string sample_cp949 = examples_dir + "/sample.cp949.txt";
const std::string sample_utf8 = examples_dir + "/sample.utf8.txt";

RunResult icvconv_run(std::vector<std::string> args, const RunOptions &options = {}) {
    args.insert(args.begin(), icvconv);
    return run(args, options);
}

RunResult icvconv_pipe(std::vector<std::string> args, const std::string &input) {
    RunOptions options;
    options.input = input;
    return icvconv_run(std::move(args), options);
}

std::string repeat(const std::string &piece, size_t times) {
    std::string all;
    all.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        all += piece;
    return all;
}

std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename());
    return names;
}

TEST(IcvconvExample, ConvertsToTheExpectedUtf8FromFileAndPipe) {
    const std::string expected = read_file(sample_utf8);
    // No option at all: the defaults and the module directory beside the executable.
    RunResult from_file = icvconv_run({sample_cp949});
    EXPECT_EQ(from_file.exit_status, 0) << from_file.err;
    EXPECT_EQ(from_file.out, expected);
    EXPECT_EQ(from_file.err, "");

    RunResult from_pipe =
        icvconv_pipe({"-f", "MS-CP949", "-t", "UTF-8", "-"}, read_file(sample_cp949));
    EXPECT_EQ(from_pipe.exit_status, 0) << from_pipe.err;
    EXPECT_EQ(from_pipe.out, expected);

    // Several files are one stream of output, each converted from its own start.
    RunResult twice = icvconv_run({sample_cp949, sample_cp949});
    EXPECT_EQ(twice.out, expected + expected);
}

// Files several times larger than the buffers, so that two-byte characters straddle the ends of
// reads and the output fills its buffer many times.
TEST(IcvconvBuffers, TwoByteCharactersStraddlingBufferEnds) {
    // The odd "x" shifts every copy by one byte against the buffer ends.
    const std::string cp949 = read_file(sample_cp949) + "x";
    const std::string utf8 = read_file(sample_utf8) + "x";
    struct Case {
        const char *buffer_size; // nullptr: the default buffers
        size_t copies;
    };
    const Case cases[] = {{"1", 20}, {"2", 20},     {"3", 50},
                          {"7", 50}, {"4093", 100}, {nullptr, 11000}};
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buffer_size ? c.buffer_size : "default");
        fs::path input = dir / "big.txt";
        write_file(input, repeat(cp949, c.copies));
        std::vector<std::string> args = {input.string()};
        if (c.buffer_size) args.push_back(std::string("--buffer-size=") + c.buffer_size);
        RunResult r = icvconv_run(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(r.out == repeat(utf8, c.copies))
            << "output differs, " << r.out.size() << " bytes";
    }
    // The default buffers are 1 MiB: the last case is more than three of them.
    EXPECT_GT(cp949.size() * 11000, size_t{3} << 20);
}

struct BadInputCase {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string message;
};

TEST(IcvconvErrors, OffsetsOfIllegalAndIncompleteInput) {
    const BadInputCase cases[] = {
        {"illegal pair",
         {},
         "AB\xA2\xE6"
         "CD",
         "AB",
         "illegal input at byte 2"},
        {"stray lead before a line feed",
         {},
         "\xB0\xA1\x81\n",
         "\xEA\xB0\x80",
         "illegal input at byte 2"},
        {"illegal after several reads",
         {"--buffer-size=4"},
         "AAAAAAAAAA\xA2\xE6",
         "AAAAAAAAAA",
         "illegal input at byte 10"},
        {"illegal after a carried lead byte",
         {"--buffer-size=3"},
         "AB\xB0\xA1\x81\x0A",
         "AB\xEA\xB0\x80",
         "illegal input at byte 4"},
        {"0x80 at the end is illegal, not incomplete", {}, "x\x80", "x", "illegal input at byte 1"},
        {"incomplete", {}, "AB\xB0", "AB", "incomplete character at byte 2"},
        {"incomplete after several reads",
         {"--buffer-size=4"},
         "AAAAAAAAA\xB0",
         "AAAAAAAAA",
         "incomplete character at byte 9"},
        // A policy handles illegal input, but a file that ends inside a character stays an error.
        {"incomplete under -c",
         {"-c"},
         "A\xA2\xE6"
         "B\xB0",
         "AB",
         "incomplete character at byte 4"},
    };
    for (const BadInputCase &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = icvconv_pipe(c.args, c.input);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "icvconv: (standard input): " + c.message + "\n");
    }
}

TEST(IcvconvErrors, OffsetIsCountedFromTheStartOfEachFileAndStopsTheRun) {
    TempDir dir;
    write_file(dir / "good.txt", "XYZ");
    write_file(dir / "bad.txt", "Q\xA2\xE6R");
    write_file(dir / "never.txt", "N");
    RunResult r = icvconv_run(
        {(dir / "good.txt").string(), (dir / "bad.txt").string(), (dir / "never.txt").string()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "XYZQ");
    EXPECT_EQ(r.err, "icvconv: " + (dir / "bad.txt").string() + ": illegal input at byte 1\n");
}

struct PolicyCase {
    std::vector<std::string> args;
    std::string input;
    std::string out;
};

TEST(IcvconvPolicies, EachPolicyOnIllegalInput) {
    const std::string illegal = "A\xA2\xE6"
                                "B";
    const PolicyCase cases[] = {
        {{"-c"}, illegal, "AB"},
        {{"--replace"},
         illegal,
         "A\xEF\xBF\xBD"
         "B"},
        {{"--hex"}, illegal, "AIL--A2IL--E6B"},
        {{"--flags=0x100"}, illegal, "AB"},
        {{"--flags=512"}, illegal, "AIL--A2IL--E6B"},
        {{"-c", "--replace"}, illegal, "AB"}, // dropping comes first
        // A stray byte takes nothing with it: the newline, the quote and the syllable stay.
        {{"--hex", "--buffer-size=1"}, "\x81\x0A\xB0\xA1", "IL--81\n\xEA\xB0\x80"},
        {{"--replace"}, "x\x80\xB0\xA1y", "x\xEF\xBF\xBD\xEA\xB0\x80y"},
        {{"--replace"}, "x\xA2\xE6\xB0\xA1y", "x\xEF\xBF\xBD\xEA\xB0\x80y"},
        {{"-c"}, "ab\x81\ncd\n", "ab\ncd\n"},
        {{"-c"}, "\x81\"q\"", "\"q\""},
        {{"--hex"}, "ab\x81\ncd\n", "abIL--81\ncd\n"},
        {{"--replace"}, "x\x80", "x\xEF\xBF\xBD"},
        // Hex forms back into raw bytes, also when a form straddles the reads.
        {{"--from-hex"}, "xIL--C9yNI--41", "x\xC9yA"},
        {{"--from-hex", "--buffer-size=2"}, "xIL--C9yNI--41", "x\xC9yA"},
        {{"--from-hex"}, "IL--c9IL--G9", "\xC9IL--G9"},
        // A form cut by the end of the file is written as it stands when the file is flushed.
        {{"--from-hex"}, "abIL-", "abIL-"},
        // --hex and --from-hex undo each other: the illegal bytes come back unchanged.
        {{"--from-hex"}, "AIL--A2IL--E6B", illegal},
    };
    for (const PolicyCase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.input));
        RunResult r = icvconv_pipe(c.args, c.input);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(IcvconvOutput, OntoItsOwnInputReplacesItOnlyOnSuccess) {
    TempDir dir;
    fs::path file = dir / "text.txt";
    write_file(file, read_file(sample_cp949));
    chmod(file.c_str(), 0640);
    RunResult ok = icvconv_run({"-o", file.string(), file.string()});
    EXPECT_EQ(ok.exit_status, 0) << ok.err;
    EXPECT_EQ(read_file(file), read_file(sample_utf8));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"text.txt"});

    // Illegal input: the original stays whole and the temporary file is gone.
    const std::string bad = "before\xA2\xE6"
                            "after";
    write_file(file, bad);
    RunResult failed = icvconv_run({"--output", file.string(), file.string()});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(read_file(file), bad);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"text.txt"});

    // A new file is created; one in a directory that does not exist cannot be.
    RunResult created = icvconv_run({"-o", (dir / "new.txt").string(), sample_cp949});
    EXPECT_EQ(created.exit_status, 0) << created.err;
    EXPECT_EQ(read_file(dir / "new.txt"), read_file(sample_utf8));
    RunResult nowhere = icvconv_run({"-o", (dir / "no/such/dir.txt").string(), sample_cp949});
    EXPECT_EQ(nowhere.exit_status, 2);
    EXPECT_NE(nowhere.err.find("no/such/dir.txt"), std::string::npos) << nowhere.err;
}

TEST(IcvconvModules, MissingModuleAndRefusedNames) {
    RunResult missing = icvconv_run({"-f", "NO-SUCH", sample_cp949});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find(module_dir + "/NO-SUCH%UTF-8.so"), std::string::npos) << missing.err;

    for (const char *name : {"../MS-CP949", "a/b", "/etc/passwd", "..", "", "a b", "x%y"}) {
        SCOPED_TRACE(name);
        RunResult refused = icvconv_run({"-t", name, sample_cp949});
        EXPECT_EQ(refused.exit_status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("invalid encoding name"), std::string::npos) << refused.err;
    }
}

TEST(IcvconvModules, LoadErrorsNameThePathAndTheMissingSymbol) {
    const std::string broken = fake_module_dir + "/BROKEN%UTF-8.so";
    RunResult by_option =
        icvconv_run({"--module-dir", fake_module_dir, "-f", "BROKEN", sample_cp949});
    EXPECT_EQ(by_option.exit_status, 2);
    EXPECT_EQ(by_option.err,
              "icvconv: module " + broken + " lacks the entry point _icv_iconvctl\n");

    // The environment variable names the directory when no option does; the option wins.
    RunOptions env;
    env.env["ICV_MODULE_DIR"] = fake_module_dir;
    RunResult by_env = icvconv_run({"-f", "BROKEN", sample_cp949}, env);
    EXPECT_EQ(by_env.err, by_option.err);
    RunResult option_wins = icvconv_run({"--module-dir=" + module_dir, sample_cp949}, env);
    EXPECT_EQ(option_wins.exit_status, 0) << option_wins.err;

    TempDir dir;
    write_file(dir / "JUNK%UTF-8.so", "not a shared object");
    RunResult junk = icvconv_run({"--module-dir", dir.path().string(), "-f", "JUNK", sample_cp949});
    EXPECT_EQ(junk.exit_status, 2);
    EXPECT_EQ(junk.err.rfind("icvconv: cannot load module " + (dir / "JUNK%UTF-8.so").string(), 0),
              0u)
        << junk.err;
}

TEST(IcvconvModules, ListShowsThePairModules) {
    RunResult real = icvconv_run({"--list"});
    EXPECT_EQ(real.exit_status, 0) << real.err;
    EXPECT_EQ(real.out, "MS-CP949 -> UTF-8\nUTF-8 -> MS-CP949\n");

    TempDir dir;
    for (const char *name : {"B%A.so", "A%B.so", "notes.txt", "bad name%X.so", "NOPAIR.so"})
        write_file(dir / name, "");
    fs::create_directory(dir / "D%IR.so");
    RunResult listed = icvconv_run({"--list", "--module-dir", dir.path().string()});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(listed.out, "A -> B\nB -> A\n");

    RunResult absent = icvconv_run({"--list", "--module-dir", (dir / "absent").string()});
    EXPECT_EQ(absent.exit_status, 2);
}

TEST(IcvconvInputs, UnreadableInputIsReportedAndTheOthersConverted) {
    TempDir dir;
    const std::string missing = (dir / "missing.txt").string();
    RunResult r = icvconv_run({missing, sample_cp949});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, read_file(sample_utf8));
    EXPECT_EQ(r.err, "icvconv: " + missing + ": No such file or directory\n");

    RunResult directory = icvconv_run({dir.path().string()});
    EXPECT_EQ(directory.exit_status, 2);
    EXPECT_NE(directory.err.find("read error"), std::string::npos) << directory.err;

    // With -o, a run that could not read everything leaves the output alone.
    write_file(dir / "out.txt", "old");
    RunResult kept = icvconv_run({"-o", (dir / "out.txt").string(), sample_cp949, missing});
    EXPECT_EQ(kept.exit_status, 2);
    EXPECT_EQ(read_file(dir / "out.txt"), "old");
}

TEST(IcvconvOutput, FailedWritesEndWithAMessageAndStatusOne) {
    RunResult full = icvconv_run({"-o", "/dev/full", sample_cp949});
    EXPECT_EQ(full.exit_status, 1);
    EXPECT_NE(full.err.find("/dev/full: write error: No space left on device"), std::string::npos)
        << full.err;

    // The reader goes away after a little output: no hang, no silent success.
    TempDir dir;
    fs::path big = dir / "big.txt";
    write_file(big, repeat(read_file(sample_cp949), 20000));
    RunOptions closing;
    closing.close_stdout_after = 1;
    closing.timeout_ms = 20000;
    RunResult closed = icvconv_run({big.string()}, closing);
    EXPECT_FALSE(closed.timed_out);
    EXPECT_EQ(closed.exit_status, 1);
    EXPECT_NE(closed.err.find("standard output: write error: Broken pipe"), std::string::npos)
        << closed.err;
}

TEST(IcvconvUsage, HelpVersionAndBadOptions) {
    RunResult help = icvconv_run({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out.rfind("Usage: icvconv", 0), 0u);
    EXPECT_EQ(help.out.find("buffer-size"), std::string::npos); // a hidden option

    RunResult version = icvconv_run({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out.rfind("icvconv ", 0), 0u);

    for (std::vector<std::string> bad :
         std::vector<std::vector<std::string>>{{"--no-such-option"},
                                               {"-z"},
                                               {"-f"},
                                               {"--flags=junk"},
                                               {"--flags=-1"},
                                               {"--flags=0x100000000"},
                                               {"--buffer-size=0"},
                                               {"--hex=1"}}) {
        SCOPED_TRACE(bad[0]);
        RunResult r = icvconv_run(bad);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Try 'icvconv --help'"), std::string::npos) << r.err;
    }
}

TEST(IcvconvProgress, ShownForRegularFilesOnly) {
    TempDir dir;
    fs::path big = dir / "big.txt";
    write_file(big, repeat(read_file(sample_cp949), 4000));
    RunResult file = icvconv_run({"--progress", big.string()});
    EXPECT_EQ(file.exit_status, 0) << file.err;
    EXPECT_NE(file.err.find(big.string() + ": 1.2 MiB of 1.2 MiB (100%)"), std::string::npos)
        << file.err;
    EXPECT_EQ(file.err.back(), '\n');

    RunResult piped = icvconv_pipe({"--progress"}, read_file(sample_cp949));
    EXPECT_EQ(piped.exit_status, 0);
    EXPECT_EQ(piped.err, "");
}

} // namespace
} // namespace icv_test

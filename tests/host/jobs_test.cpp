// icvconv --jobs: a regular file converted on several threads gives exactly what one job gives
// (output, messages with their lines and offsets, exit status), wherever the file is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

const std::string korean = read_file(sample_cp949);
const std::string korean_utf8 = read_file(sample_utf8);

struct JobsCase {
    const char *what;
    std::string input;
    std::vector<std::string> args;
};

// Each case on one job and on several, with pieces small enough that the file is cut in many
// places, also right before and after the interesting bytes.
void expect_same_as_one_job(const std::vector<JobsCase> &cases,
                            const std::vector<std::string> &common = {}) {
    TempDir dir;
    const std::string file = (dir / "in.txt").string();
    for (const JobsCase &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, c.input);
        std::vector<std::string> args = common;
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(file);
        std::vector<std::string> one = args;
        one.insert(one.begin(), "--jobs=1");
        RunResult expected = icvconv_run(one);
        for (const char *piece : {"1", "7", "300"}) {
            SCOPED_TRACE(std::string("--piece-size=") + piece);
            std::vector<std::string> many = args;
            many.insert(many.begin(), {"--jobs=4", std::string("--piece-size=") + piece});
            RunResult r = icvconv_run(many);
            EXPECT_EQ(r.exit_status, expected.exit_status);
            EXPECT_EQ(r.err, expected.err);
            EXPECT_TRUE(r.out == expected.out) << "the output differs";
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
            cases, {"--module-dir", host_test_module_dir, "-f", "UTF-8", "-t", "CP949"});
    }
}

TEST(IcvconvJobs, SeveralFilesAndAnOutputFile) {
    TempDir dir;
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

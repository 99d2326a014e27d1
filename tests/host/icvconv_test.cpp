// icvconv run as a subprocess on files and pipes: conversion, errors, policies, usage.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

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

    // Far more than a pipe holds, both ways at once: icvconv writes while it still reads.
    std::string big, big_expected;
    for (int i = 0; i < 2000; ++i) {
        big += read_file(sample_cp949);
        big_expected += expected;
    }
    RunResult large = icvconv_pipe({"-f", "MS-CP949", "-t", "UTF-8"}, big);
    EXPECT_EQ(large.exit_status, 0) << large.err;
    EXPECT_FALSE(large.timed_out);
    EXPECT_TRUE(large.out == big_expected);
}

// Files several times larger than the buffers, so that two-byte characters straddle the ends of
// reads and of the module's calls, and the output fills its buffer many times.
TEST(IcvconvBuffers, TwoByteCharactersStraddlingBufferEnds) {
    // The odd "x" shifts every copy by one byte against the buffer ends.
    const std::string cp949 = read_file(sample_cp949) + "x";
    const std::string utf8 = read_file(sample_utf8) + "x";
    auto one_line = [](std::string text) {
        std::erase(text, '\n');
        return text;
    };
    struct Case {
        const char *buffer_size; // nullptr: the default buffers
        size_t copies;
        bool lines; // false: the line ends taken out, so no call can end after one
    };
    const Case cases[] = {{"1", 20, true},      {"2", 20, true},        {"3", 50, true},
                          {"7", 50, true},      {"4093", 100, true},    {nullptr, 11000, true},
                          {"4093", 100, false}, {nullptr, 11000, false}};
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.buffer_size ? c.buffer_size : "default") +
                     (c.lines ? "" : ", one line"));
        fs::path input = dir / "big.txt";
        std::string in = repeat(cp949, c.copies);
        std::string expected = repeat(utf8, c.copies);
        if (!c.lines) {
            in = one_line(in);
            expected = one_line(expected);
        }
        write_file(input, in);
        std::vector<std::string> args = {input.string()};
        if (c.buffer_size) args.push_back(std::string("--buffer-size=") + c.buffer_size);
        RunResult r = icvconv_run(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(r.out == expected) << "output differs, " << r.out.size() << " bytes";
    }
    // The default buffers are 1 MiB: the large cases are more than three of them.
    EXPECT_GT(cp949.size() * 11000, size_t{3} << 20);
}

struct BadInputCase {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string message;
};

// What follows the message for 0xA2 0xE6 read as MS-CP949.
const std::string EURO_HINT = "\nicvconv: in CP949 these bytes are the euro sign, which MS-CP949 "
                              "leaves out: convert with -f CP949 to map it";

TEST(IcvconvErrors, MessagesNameTheLineTheOffsetAndTheBytes) {
    const BadInputCase cases[] = {
        {"illegal pair",
         {},
         "AB\xA2\xE6"
         "CD",
         "AB",
         "1: illegal input at byte 2 (0xA2 0xE6)" + EURO_HINT},
        {"on the third line",
         {},
         "one\ntwo\nAB\xA2\xE6",
         "one\ntwo\nAB",
         "3: illegal input at byte 10 (0xA2 0xE6)" + EURO_HINT},
        {"stray lead before a line feed",
         {},
         "\xB0\xA1\x81\n",
         "\xEA\xB0\x80",
         "1: illegal input at byte 2 (0x81)"},
        {"illegal after several reads",
         {"--buffer-size=4"},
         "AAA\nAAA\nAA\xA2\xE6",
         "AAA\nAAA\nAA",
         "3: illegal input at byte 10 (0xA2 0xE6)" + EURO_HINT},
        {"illegal after a carried lead byte",
         {"--buffer-size=3"},
         "AB\xB0\xA1\x81\x0A",
         "AB\xEA\xB0\x80",
         "1: illegal input at byte 4 (0x81)"},
        {"0x80 at the end is illegal, not incomplete",
         {},
         "x\x80",
         "x",
         "1: illegal input at byte 1 (0x80)"},
        {"incomplete", {}, "AB\xB0", "AB", "1: incomplete character at byte 2 (0xB0)"},
        {"incomplete after several reads",
         {"--buffer-size=4"},
         "AAAA\nAAA\xB0",
         "AAAA\nAAA",
         "2: incomplete character at byte 8 (0xB0)"},
    };
    for (const BadInputCase &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = icvconv_pipe(c.args, c.input);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "icvconv: (standard input):" + c.message + "\n");
    }
}

TEST(IcvconvErrors, LinesAndOffsetsCountFromTheStartOfEachFileAndTheRunStops) {
    TempDir dir;
    write_file(dir / "good.txt", "XYZ\n\n");
    write_file(dir / "bad.txt", "Q\nR\xA2\xE6S");
    write_file(dir / "never.txt", "N");
    RunResult r = icvconv_run(
        {(dir / "good.txt").string(), (dir / "bad.txt").string(), (dir / "never.txt").string()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "XYZ\n\nQ\nR");
    EXPECT_EQ(r.err, "icvconv: " + (dir / "bad.txt").string() +
                         ":2: illegal input at byte 3 (0xA2 0xE6)" + EURO_HINT + "\n");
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
        {{"-t", "UTF-8//IGNORE"}, illegal, "AB"},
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
        EXPECT_EQ(r.err, "");
    }
}

TEST(IcvconvInputs, UnreadableInputIsReportedAndTheOthersConverted) {
    TempDir dir;
    const std::string missing = (dir / "missing.txt").string();
    RunResult r = icvconv_run({missing, sample_cp949});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, read_file(sample_utf8));
    EXPECT_EQ(r.err, "icvconv: " + missing + ": No such file or directory\n");

    // A directory is named as such, with -o (which then writes nothing) or without.
    for (std::vector<std::string> o :
         {std::vector<std::string>{}, {"-o", (dir / "out").string()}}) {
        o.push_back(dir.path().string());
        RunResult directory = icvconv_run(o);
        EXPECT_EQ(directory.exit_status, 2);
        EXPECT_EQ(directory.err.rfind("icvconv: " + dir.path().string() + ": Is a directory\n", 0),
                  0u)
            << directory.err;
    }
}

// A reader that goes away, as `icvconv big | head -1` has it: no message, no hang.
TEST(IcvconvPipes, ClosedPipeEndsTheRunQuietly) {
    TempDir dir;
    fs::path big = dir / "big.txt";
    write_file(big, repeat(read_file(sample_cp949), 20000));
    RunOptions closing;
    closing.close_stdout_after = 1;
    closing.timeout_ms = 20000;
    // SIGPIPE as the shell leaves it: it ends icvconv, as it ends cat.
    RunResult killed = icvconv_run({big.string()}, closing);
    EXPECT_FALSE(killed.timed_out);
    EXPECT_EQ(killed.signal, SIGPIPE);
    EXPECT_EQ(killed.err, "");
    // SIGPIPE ignored by the caller: the write fails with EPIPE, and icvconv ends quietly.
    closing.ignore_sigpipe = true;
    RunResult ended = icvconv_run({big.string()}, closing);
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.exit_status, 1);
    EXPECT_EQ(ended.err, "");
}

// The input is closed on that path too (a preloaded library tells what is open at exit).
TEST(IcvconvOutput, FailedWriteEndsWithAMessageAndStatusOne) {
    RunOptions watching;
    watching.env["LD_PRELOAD"] = ICV_REPORT_OPEN_FILES;
    watching.env["ICV_TEST_WATCH"] = std::filesystem::canonical(sample_cp949).string();
    const char *asan = std::getenv("ASAN_OPTIONS");
    watching.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    for (const char *jobs : {"--jobs=1", "--jobs=2"}) {
        RunResult full = icvconv_run({jobs, "-o", "/dev/full", sample_cp949}, watching);
        EXPECT_EQ(full.exit_status, 1);
        EXPECT_EQ(full.err, "icvconv: /dev/full: write error: No space left on device\n");
    }
}

TEST(IcvconvUsage, HelpVersionAndBadOptions) {
    for (const char *help_option : {"--help", "-h"}) {
        RunResult help = icvconv_run({help_option});
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_EQ(help.out.rfind("Usage: icvconv", 0), 0u);
        EXPECT_EQ(help.out.find("buffer-size"), std::string::npos); // a hidden option
        // Every bit of the flags word, and every exit status, is explained.
        for (const char *text :
             {"0x0001 NUL_IGNORE", "0x0002 INVALID_REPLACE", "0x0100 ILLEGAL_DROP",
              "0x0200 ILLEGAL_TO_HEX", "0x0400 ILLEGAL_FROM_HEX", "0x0800 NON_ID_DROP",
              "0x1000 NON_ID_TO_HEX", "0x2000 NON_ID_FROM_HEX", "0x4000 NON_ID_TRANSLIT", "\n  0  ",
              "\n  1  ", "\n  2  ", "\n  3  ", "cannot be created"})
            EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    for (const char *version_option : {"--version", "-V"}) {
        RunResult version = icvconv_run({version_option});
        EXPECT_EQ(version.exit_status, 0);
        EXPECT_EQ(version.out.rfind("icvconv ", 0), 0u);
    }

    TempDir dir;
    const std::string missing = (dir / "missing.txt").string();
    for (const std::vector<std::string> &bad :
         std::vector<std::vector<std::string>>{{"--no-such-option"},
                                               {"-z"},
                                               {"-f"},
                                               {"--flags=junk"},
                                               {"--flags=-1"},
                                               {"--flags=0x100000000"},
                                               {"--buffer-size=0"},
                                               {"--hex=1"},
                                               {"--non-id=keep"},
                                               {"--progress=often"},
                                               {"-t", "UTF-8//KEEP"},
                                               // Refused before any work: no input is looked at.
                                               {"-o", "", missing}}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        RunResult r = icvconv_run(bad);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Try 'icvconv --help'"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("missing.txt"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace icv_test

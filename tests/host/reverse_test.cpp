// icvconv from UTF-8 to CP949: characters without a counterpart, the exit status that reports
// them, --from-hex on UTF-8, and the round trip of --hex and --from-hex.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

// Through the tests' UTF-8 to CP949 module, whose transliteration library (tests/support) makes
// "EUR" of the euro sign and gives a Latin-1 letter back as itself, which CP949 lacks.
RunResult to_cp949(std::vector<std::string> args, const std::string &input) {
    args.insert(args.begin(),
                {"--module-dir", host_test_module_dir, "-f", "UTF-8", "-t", "MS-CP949"});
    return icvconv_pipe(args, input);
}

struct NonIdCase {
    std::vector<std::string> args;
    std::string out;
    std::string note; // how the warning ends; empty: no warning
};

TEST(IcvconvNonIdentical, EachPolicyAndTheStatusThatReportsIt) {
    const std::string text = "5\xE2\x82\xAC \xC3\xA9!\n"; // 5€ é!
    const std::string note = "icvconv: (standard input): 2 characters have no counterpart in "
                             "MS-CP949";
    // The library has a substitute for the euro sign only; the message finds the other.
    const std::string translit =
        ": 1 transliterated and 1 replaced, the first replaced at line 1, byte 5 (U+00E9)";
    const NonIdCase cases[] = {
        {{}, "5? ?!\n", " and were replaced"},
        {{"--non-id=replace"}, "5? ?!\n", " and were replaced"},
        {{"--non-id=drop"}, "5 !\n", " and were dropped"},
        {{"--flags=0x800"}, "5 !\n", " and were dropped"},
        {{"-c"}, "5 !\n", " and were dropped"}, // as iconv(1)'s -c
        {{"--non-id=hex"},
         "5NI--E2NI--82NI--AC NI--C3NI--A9!\n",
         " and were written as NI--XX hex forms"},
        {{"-c", "--non-id=hex"},
         "5NI--E2NI--82NI--AC NI--C3NI--A9!\n",
         " and were written as NI--XX hex forms"},
        {{"--non-id=translit"}, "5EUR ?!\n", translit},
        {{"-t", "MS-CP949//TRANSLIT"}, "5EUR ?!\n", translit},
        {{"-s"}, "5? ?!\n", ""},
        {{"--silent", "--non-id=drop"}, "5 !\n", ""},
    };
    for (const NonIdCase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult r = to_cp949(c.args, text);
        EXPECT_EQ(r.exit_status, 3);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.note.empty() ? "" : note + c.note + "\n");
    }
    RunResult identical = to_cp949({}, "plain\n");
    EXPECT_EQ(identical.exit_status, 0);
    EXPECT_EQ(identical.err, "");
}

// The module reports its count only for a call that succeeds; the count stays exact where
// calls end inside a line, fill the output buffer, or meet the end of a read.
TEST(IcvconvNonIdentical, CountIsExactWhereverCallsEnd) {
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string input;
        std::string out;
    };
    const Case cases[] = {
        {"lines, small buffers",
         {"--buffer-size=7"},
         repeat(e_acute + "x\n", 3000),
         repeat("?x\n", 3000)},
        {"one line, small buffers",
         {"--buffer-size=5"},
         repeat(e_acute + "x", 3000),
         repeat("?x", 3000)},
        {"hex forms larger than the output buffer",
         {"--non-id=hex"},
         repeat(e_acute, 300000),
         repeat("NI--C3NI--A9", 300000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = to_cp949(c.args, c.input);
        EXPECT_EQ(r.exit_status, 3);
        EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes";
        size_t expected = std::count(c.input.begin(), c.input.end(), '\xC3');
        EXPECT_NE(r.err.find(": " + std::to_string(expected) + " characters have"),
                  std::string::npos)
            << r.err;
    }
}

TEST(IcvconvNonIdentical, OutputFileIsWrittenAndFilesCountedApart) {
    TempDir dir;
    write_file(dir / "a.txt", "\xC3\xA9");
    write_file(dir / "b.txt", "ok");
    write_file(dir / "c.txt", "\xC3\xA9\xC3\xA9");
    RunResult r = icvconv_run({"--module-dir", host_test_module_dir, "-f", "utf8", "-t", "ms-cp949",
                               "-o", (dir / "out.txt").string(), (dir / "a.txt").string(),
                               (dir / "b.txt").string(), (dir / "c.txt").string()});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(read_file(dir / "out.txt"), "?ok??");
    EXPECT_EQ(r.err, "icvconv: " + (dir / "a.txt").string() +
                         ": 1 character has no counterpart in MS-CP949 and was replaced\n"
                         "icvconv: " +
                         (dir / "c.txt").string() +
                         ": 2 characters have no counterpart in MS-CP949 and were replaced\n");
}

TEST(IcvconvFromHex, HexFormsInUtf8InputBecomeBytes) {
    // U+F700 is the first user-defined code, 0xC9A1.
    RunResult r = to_cp949({"--from-hex"}, "x\xEF\x9C\x80IL--A2IL--E6yNI--41");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "x\xC9\xA1\xA2\xE6yA");
}

// --hex one way and --from-hex the other give back the original bytes.
std::string round_trip(const std::string &original, const std::string &reverse_dir,
                       const std::string &buffer_size = "") {
    TempDir dir;
    write_file(dir / "f.cp949", original);
    std::vector<std::string> forward = {"--hex", (dir / "f.cp949").string(), "-o",
                                        (dir / "f.txt").string()};
    std::vector<std::string> back = {
        "--module-dir", reverse_dir, "-f",         "UTF-8",
        "-t",           "MS-CP949",  "--from-hex", (dir / "f.txt").string()};
    if (!buffer_size.empty()) {
        forward.push_back("--buffer-size=" + buffer_size);
        back.push_back("--buffer-size=" + buffer_size);
    }
    RunResult there = icvconv_run(forward);
    EXPECT_EQ(there.exit_status, 0) << there.err;
    RunResult home = icvconv_run(back);
    EXPECT_EQ(home.exit_status, 0) << home.err;
    return home.out;
}

TEST(IcvconvRoundTrip, BrokenBytesNulCrLfAndUserDefinedCodesComeBack) {
    // No Hangul: the tests' stand-in for a build without the reverse pair has no counterpart for
    // it.
    const std::string original = std::string("A\r\n\0B", 5) +
                                 "\xC9\xA1\xFE\xFE"  // user-defined rows
                                 "\x80\xFF\xA2\xE6 " // stray bytes, a pair without a mapping
                                 "\x81\x0A z\xB0";   // a broken pair, a truncated end
    for (const char *buffer_size : {"", "1", "3"}) {
        SCOPED_TRACE(buffer_size);
        EXPECT_EQ(round_trip(original, host_test_module_dir, buffer_size), original);
    }
    // Where the text itself holds a hex form, it cannot: that form becomes a byte.
    EXPECT_EQ(round_trip("IL--41", host_test_module_dir), "A");
}

// Korean text needs the real module's complete table.
TEST(IcvconvRoundTrip, KoreanTextAndRandomBytes) {
    const std::string sample = read_file(sample_cp949);
    EXPECT_EQ(round_trip(sample + "\xA2\xE6\x81 \xC9\xA1\xB0", module_dir),
              sample + "\xA2\xE6\x81 \xC9\xA1\xB0");

    // Random strings biased toward CP949's structure: lead and trail bytes, broken pairs.
    std::mt19937 random(949);
    // Spelt as an array, so that the NUL and the bytes after it are part of the alphabet.
    static const char ALPHABET[] = "\x81\xA1\xB0\xC8\xC9\xFE\xFF\x80\x41\x5A\x61\x0A\x0D\x20\x00"
                                   "\xA2\xE6\xC7\xFD\x52\x7A";
    const std::string alphabet(ALPHABET, sizeof ALPHABET - 1);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size()), length(0, 64);
    int checked = 0;
    while (checked < 60) {
        std::string original;
        for (size_t n = length(random); n > 0; --n) {
            size_t i = pick(random);
            original += i < alphabet.size() ? alphabet[i] : static_cast<char>(random() & 0xFF);
        }
        if (original.find("IL--") != std::string::npos ||
            original.find("NI--") != std::string::npos)
            continue;
        SCOPED_TRACE(testing::PrintToString(original));
        EXPECT_EQ(round_trip(original, module_dir, std::to_string(1 + random() % 5)), original);
        ++checked;
    }
}

} // namespace
} // namespace icv_test

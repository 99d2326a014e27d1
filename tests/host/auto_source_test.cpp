// icvconv -f auto: each input written as what it is, mixed inputs line by line; and no input
// converted from CP949 twice by accident.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "korean_lines.h"
#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

const std::string han_utf8 = "\xED\x95\x9C";
const std::string han_cp949 = "\xC7\xD1";

struct AutoCase {
    const char *what;
    std::string input;
    int status;
    std::string out;
    std::string err; // after "icvconv: (standard input)"
};

TEST(IcvconvAuto, EachVerdictOfSmallFixtures) {
    const AutoCase cases[] = {
        {"ASCII", "a\r\nb\n", 0, "a\r\nb\n", ": ASCII, written unchanged"},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF" + han_utf8 + han_utf8 + "\r\n", 0,
         "\xEF\xBB\xBF" + han_utf8 + han_utf8 + "\r\n", ": UTF-8, written unchanged"},
        {"CP949", han_cp949 + "\r\n", 0, han_utf8 + "\r\n", ": CP949, converted"},
        // A BOM says UTF-8: "\xEF\xBB\xBF" "abc" is valid CP949 too, and would be taken as such.
        {"a BOM on a line that CP949 reads too",
         "\xEF\xBB\xBF"
         "abc\n" +
             han_cp949 + "\n",
         0,
         "\xEF\xBB\xBF"
         "abc\n" +
             han_utf8 + "\n",
         ": mixed: 1 UTF-8 or ASCII line kept, 1 CP949 line converted (first CP949 line 2)"},
        {"a BOM alone on a text that CP949 reads",
         "\xEF\xBB\xBF"
         "abc\n",
         0,
         "\xEF\xBB\xBF"
         "abc\n",
         ": UTF-8, written unchanged"},
        {"valid as both, kept", "\xC5\xB0\n", 0, "\xC5\xB0\n",
         ": valid as UTF-8 and as CP949, kept as UTF-8 and written unchanged (it reads as Korean "
         "in CP949: if it is, convert it with -f MS-CP949)"},
        {"mixed", "x\n" + han_utf8 + "\n" + han_cp949 + "\n" + han_cp949, 0,
         "x\n" + han_utf8 + "\n" + han_utf8 + "\n" + han_utf8,
         ": mixed: 2 UTF-8 or ASCII lines kept, 2 CP949 lines converted (first CP949 line 3)"},
        {"neither", "ok\n" + han_cp949 + "\x80\n", 1, "",
         ":2: neither UTF-8 nor CP949: as UTF-8, line 2 holds illegal input at byte 3 (0xC7); as "
         "CP949, line 2 holds illegal input at byte 5 (0x80)\nicvconv: (standard input): name "
         "its encoding with -f to convert it under -c, --replace or --hex"},
        {"a truncated last character", han_cp949 + "\xC7", 1, "",
         ":1: neither UTF-8 nor CP949: as UTF-8, line 1 holds illegal input at byte 0 (0xC7); as "
         "CP949, line 1 ends inside a character at byte 2 (0xC7)\nicvconv: (standard input): "
         "name its encoding with -f to convert it under -c, --replace or --hex"},
    };
    for (const AutoCase &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = icvconv_pipe({"-f", "auto"}, c.input);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "icvconv: (standard input)" + c.err + "\n");
        // -s keeps the summary back, not the errors.
        RunResult silent = icvconv_pipe({"-s", "-f", "auto"}, c.input);
        EXPECT_EQ(silent.out, c.out);
        EXPECT_EQ(silent.err.empty(), c.status == 0);
    }
}

TEST(IcvconvAuto, ConvertsToUtf8Only) {
    RunResult r = icvconv_pipe({"-f", "auto", "-t", "cp949"}, "a\n");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "icvconv: -f auto converts to UTF-8 only, not to cp949\n");
}

// The corpus as UTF-8, as CP949 and mixed by lines: each line comes out as converting it with
// its right source gives; a second run in place changes nothing.
TEST(IcvconvAuto, CorpusWholeAndMixedByLines) {
    KoreanLines korean = korean_lines(256 << 10);
    ASSERT_FALSE(korean.utf8.empty());
    TempDir dir;
    const std::string utf8 = joined(korean.utf8);
    const std::string cp949 = joined(korean.cp949);
    write_file(dir / "converted", cp949);
    ASSERT_EQ(icvconv_run({"-f", "MS-CP949", (dir / "converted").string()}).out, utf8);
    // Runs of 1 to 7 lines of each, with ASCII lines between some.
    std::string mixed, expected;
    std::vector<bool> from_cp949;
    for (size_t i = 0, run = 0; i < korean.utf8.size(); ++run)
        for (size_t n = 0; n <= run % 7 && i < korean.utf8.size(); ++n, ++i) {
            bool cp = run % 2 == 1;
            mixed += (cp ? korean.cp949[i] : korean.utf8[i]) + "\n";
            expected += korean.utf8[i] + "\n";
            if (run % 5 == 0) {
                mixed += "--\n";
                expected += "--\n";
            }
        }
    const struct {
        const char *name;
        const std::string &input;
        const std::string &output;
    } files[] = {{"utf8", utf8, utf8}, {"cp949", cp949, utf8}, {"mixed", mixed, expected}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = (dir / f.name).string();
        write_file(path, f.input);
        RunResult once = icvconv_run({"-s", "-f", "auto", path});
        EXPECT_EQ(once.exit_status, 0) << once.err;
        // Lines valid in both encodings are taken by a measured rule that errs on a few: every
        // other line must come out right, and those lines must be of that kind.
        std::vector<std::string> got_lines, want_lines;
        std::istringstream got(once.out), want(f.output);
        size_t wrong = 0, lines = 0;
        for (std::string a, b; std::getline(want, b);) {
            std::getline(got, a);
            ++lines;
            if (a == b) continue;
            ++wrong;
            RunResult line = icvconv_pipe({"--detect"}, a + "\n");
            EXPECT_EQ(line.exit_status, 6) << "line " << lines << ": " << line.out;
        }
        EXPECT_LE(wrong * 200, lines) << wrong << " of " << lines << " lines";
        EXPECT_EQ(icvconv_run({"-s", "-f", "auto", "--jobs=4", "--piece-size=4096", path}).out,
                  once.out);
        // In place, twice: the second run leaves the file byte for byte as it was.
        EXPECT_EQ(icvconv_run({"-s", "-f", "auto", "-o", path, path}).exit_status, 0);
        EXPECT_EQ(read_file(path), once.out);
        RunResult again = icvconv_run({"-f", "auto", "-o", path, path});
        EXPECT_EQ(again.exit_status, 0);
        EXPECT_EQ(read_file(path), once.out);
        EXPECT_EQ(again.err, "icvconv: " + path + ": UTF-8, written unchanged\n");
    }
}

TEST(IcvconvAuto, NeitherLeavesTheOutputFileAsItWas) {
    TempDir dir;
    write_file(dir / "good", han_cp949 + "\n");
    write_file(dir / "bad", "\x80\n");
    write_file(dir / "out", "old");
    RunResult r = icvconv_run({"-s", "-f", "auto", "-o", (dir / "out").string(),
                               (dir / "good").string(), (dir / "bad").string()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(dir / "out"), "old");
}

struct TwiceCase {
    std::vector<std::string> args;
    int status;
};

// A file that is valid UTF-8 already, converted from CP949 all the same: an error says so, and
// under a policy for illegal input a warning does, with status 3.
TEST(IcvconvAuto, NoFileConvertedTwiceByAccident) {
    TempDir dir;
    const std::string path = (dir / "done.txt").string();
    write_file(path, "ok\n" + han_utf8 + "\n");
    const std::string note =
        "icvconv: " + path + ": valid UTF-8: already converted? `-f auto` keeps such files";
    const TwiceCase cases[] = {
        {{}, 1}, {{"-f", "cp949"}, 1}, {{"-c"}, 3}, {{"--replace"}, 3}, {{"--hex"}, 3},
    };
    for (const TwiceCase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back(path);
        RunResult r = icvconv_run(args);
        EXPECT_EQ(r.exit_status, c.status);
        if (c.status == 1)
            EXPECT_EQ(r.err, "icvconv: " + path + ":2: illegal input at byte 3 (0xED 0x95)\n" +
                                 note + "\n");
        else
            EXPECT_EQ(r.err, note + "; converted as MS-CP949 all the same\n");
    }
    // ASCII and CP949 files are converted without a word.
    write_file(path, "ok\n" + han_cp949 + "\n");
    EXPECT_EQ(icvconv_run({"--replace", path}).err, "");
    write_file(path, "ok\n");
    EXPECT_EQ(icvconv_run({path}).exit_status, 0);
}

} // namespace
} // namespace icv_test

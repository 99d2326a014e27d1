// The UTF-8 BOM (U+FEFF at the start of an input): dropped when UTF-8 is read unless --keep-bom,
// a character anywhere else; --add-bom starts UTF-8 output with one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

// Runs icvconv on inputs with a UTF-8 BOM at the start, in the middle, doubled or cut short, and
// compares exit status, output and messages byte for byte. Two of the tests drive tables of
// BomCase rows through a pipe, adding each row's arguments to the options the test sets for all.
// Converting to MS-CP949 makes a BOM that was kept visible: that encoding has no U+FEFF, so it
// comes out as "?" with status 3, while a dropped one leaves no trace.
const std::string BOM = "\xEF\xBB\xBF";

struct BomCase {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    // In these rows 1 is illegal input that stopped the conversion, 2 is options refused, and 3 is
    // characters replaced. Bytes dropped by -c still give 0.
    int status;
    std::string err;
};

// All nine rows run under three buffer sizes, and the expected results are the same for each, so
// where a read ends must not change how a BOM is recognised or how offsets are counted.
TEST(IcvconvBom, DroppedAtTheStartOfUtf8InputOnly) {
    const std::string replaced =
        "icvconv: (standard input): 1 character has no counterpart in MS-CP949 and was replaced\n";
    const BomCase cases[] = {
        {"at the start", {}, BOM + "ab\n", "ab\n", 0, ""},
        {"in the middle", {}, "a" + BOM + "b\n", "a?b\n", 3, replaced},
        {"alone", {}, BOM, "", 0, ""},
        {"with CRLF", {}, BOM + "a\r\nb\r\n", "a\r\nb\r\n", 0, ""},
        {"only the first of two", {}, BOM + BOM + "a", "?a", 3, replaced},
        {"kept", {"--keep-bom"}, BOM + "a\n", "?a\n", 3, replaced},
        {"offsets count its bytes",
         {},
         BOM + "a\xFF",
         "a",
         1,
         "icvconv: (standard input):1: illegal input at byte 4 (0xFF)\n"},
        {"a BOM cut short is illegal input",
         {},
         "\xEF\xBB"
         "a",
         "",
         1,
         "icvconv: (standard input):1: illegal input at byte 0 (0xEF 0xBB)\n"},
        {"-c drops a BOM cut short", {"-c"}, "\xEF\xBB", "", 0, ""},
    };
    // Buffers of one and two bytes read the BOM in pieces, as a slow pipe gives it.
    for (const char *buffer : {"--buffer-size=65536", "--buffer-size=1", "--buffer-size=2"}) {
        for (const BomCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + buffer);
            std::vector<std::string> args = {"-f", "UTF-8", "-t", "MS-CP949", buffer};
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunResult r = icvconv_pipe(args, c.input);
            EXPECT_EQ(r.exit_status, c.status);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST(IcvconvBom, EachFileStartsAfresh) {
    TempDir dir;
    write_file(dir / "1.txt", BOM + "one\n");
    // The BOM here follows text, so it is a character and becomes "?". That one replacement sets
    // status 3 for the whole run, though the other two files convert in full.
    write_file(dir / "2.txt", "two" + BOM + "\n");
    write_file(dir / "3.txt", BOM + "\xEA\xB0\x80\n"); // U+AC00
    RunResult r = icvconv_run({"-f", "UTF-8", "-t", "MS-CP949", "-s", (dir / "1.txt").string(),
                               (dir / "2.txt").string(), (dir / "3.txt").string()});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, "one\ntwo?\n\xB0\xA1\n");
}

TEST(IcvconvBom, Cp949InputKeepsTheSameBytes) {
    // 0xEFBB is a character of CP949: the bytes of a BOM mean nothing there.
    RunResult r = icvconv_pipe({}, BOM + "\xA1\n");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "\xE7\x99\xA4\xEC\x97\x90\n");
}

TEST(IcvconvBom, AddedToUtf8OutputThatIsNotEmpty) {
    TempDir dir;
    write_file(dir / "a.txt", "a\n");
    write_file(dir / "empty.txt", "");
    const BomCase cases[] = {
        {"one file", {"a.txt"}, "", BOM + "a\n", 0, ""},
        {"once for all the files", {"empty.txt", "a.txt", "a.txt"}, "", BOM + "a\na\n", 0, ""},
        {"not to empty output", {"empty.txt"}, "", "", 0, ""},
        {"not to output that stays empty", {"-c", "-"}, "\xFF", "", 0, ""},
        {"only to UTF-8",
         {"-f", "UTF-8", "-t", "MS-CP949", "a.txt"},
         "",
         "",
         2,
         "icvconv: --add-bom starts UTF-8 output with a BOM, and the output is MS-CP949\n"
         "Try 'icvconv --help' for more information.\n"},
    };
    for (const BomCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--add-bom"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions options;
        // The rows name their files without a directory, so the run has to start in the temporary
        // one.
        options.cwd = dir.path().string();
        RunResult r = icvconv_pipe(args, c.input, options);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    RunResult written = icvconv_run({"--add-bom", "-o", (dir / "out.txt").string(), sample_cp949});
    EXPECT_EQ(written.exit_status, 0) << written.err;
    EXPECT_EQ(read_file(dir / "out.txt"), BOM + read_file(sample_utf8));
}

} // namespace
} // namespace icv_test

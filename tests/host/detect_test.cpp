// icvconv --detect: the verdict line and exit status for small fixtures of each verdict and
// boundary, and the same lines on any number of threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korean_lines.h"
#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

// Starts icvconv --detect as a child process and compares its report and exit status with fixed
// text or with another run. The table test feeds each DetectCase through standard input. The other
// tests write files into a TempDir, which lets them reach large inputs, several arguments, split
// work and a module directory with one module. Nothing carries over from one test to the next.
struct DetectCase {
    const char *what;
    std::string input;
    std::string line; // after "(standard input): "
    // Follows the verdict: 0 ascii, 1 neither, 4 utf-8, 5 cp949, 6 both, 7 mixed.
    int status;
};

TEST(IcvconvDetect, VerdictsOfSmallFixtures) {
    const std::string han_utf8 = "\xED\x95\x9C"; // U+D55C
    const std::string han_cp949 = "\xC7\xD1";    // the same syllable
    const std::string gak_cp949 = "\x81\x41";    // U+AC02, an extended syllable
    const std::string user_cp949 = "\xC9\xA1";   // a user-defined code
    // An illegal field reads line:offset:bytes, with lines from 1 and byte offsets from 0 at the
    // start of the input. The BOM shifts how CP949 pairs what follows: EF BB, BF ED, 95 9C, EA B8
    // leave 80 alone at offset 8, hence 1:8:0x80. The chars counts include the BOM and the line
    // end characters.
    const DetectCase cases[] = {
        {"empty", "", "ascii lines=0", 0},
        {"ASCII with CRLF", "a\r\nb\r\n", "ascii lines=2", 0},
        {"one UTF-8 character", han_utf8,
         "utf-8 lines=1 chars=1 hangul=1 extended=0 user-defined=0 cp949-illegal=1:0:0xED,0x95", 4},
        {"one CP949 character", han_cp949,
         "cp949 lines=1 chars=1 hangul=1 extended=0 user-defined=0 utf-8-illegal=1:0:0xC7", 5},
        {"CP949 extended and user-defined codes, CRLF", gak_cp949 + user_cp949 + "\r\n",
         "cp949 lines=1 chars=4 hangul=1 extended=1 user-defined=1 utf-8-illegal=1:0:0x81", 5},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF" + han_utf8 + "\xEA\xB8\x80\n",
         "utf-8 lines=1 chars=4 hangul=2 extended=0 user-defined=0 cp949-illegal=1:8:0x80", 4},
        // The same bytes with "x" for the second syllable pair up in CP949.
        {"UTF-8 with a BOM, valid as CP949 too", "\xEF\xBB\xBF" + han_utf8 + "x\n",
         "both lines=1 utf-8-chars=4 utf-8-hangul=1 utf-8-extended=0 utf-8-user-defined=0 "
         "cp949-chars=5 cp949-hangul=2 cp949-extended=1 cp949-user-defined=0 likely=utf-8 "
         "auto=utf-8",
         6},
        // 0xC5 0xB0 is a syllable in CP949 and U+0170 in UTF-8.
        {"CP949 bytes that are valid UTF-8", "\xC5\xB0\n",
         "both lines=1 utf-8-chars=2 utf-8-hangul=0 utf-8-extended=0 utf-8-user-defined=0 "
         "cp949-chars=2 cp949-hangul=1 cp949-extended=0 cp949-user-defined=0 likely=cp949 "
         "auto=utf-8",
         6},
        {"UTF-8 and CP949 lines", "a\n" + han_utf8 + "\n" + han_cp949 + "\nb\n",
         "mixed lines=4 ascii-lines=2 utf-8-lines=1 first-utf-8=2 cp949-lines=1 first-cp949=3 "
         "both-lines=0 neither-lines=0 runs=2 as-utf-8=1-2 as-cp949=3-4 utf-8-illegal=3:6:0xC7 "
         "cp949-illegal=2:2:0xED,0x95",
         7},
        {"a truncated last character", "a\n" + han_cp949 + "\xC7",
         "neither lines=2 ascii-lines=1 utf-8-lines=0 cp949-lines=0 both-lines=0 neither-lines=1 "
         "first-neither=2 utf-8-illegal=2:2:0xC7 cp949-incomplete=2:4:0xC7",
         1},
        {"stray bytes", "ok\n\x80\n",
         "neither lines=2 ascii-lines=1 utf-8-lines=0 cp949-lines=0 both-lines=0 neither-lines=1 "
         "first-neither=2 utf-8-illegal=2:3:0x80 cp949-illegal=2:3:0x80",
         1},
    };
    for (const DetectCase &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = icvconv_pipe({"--detect"}, c.input);
        EXPECT_EQ(r.out, "(standard input): " + c.line + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_status, c.status);
    }
}

TEST(IcvconvDetect, FirstDifferencePastOneMebibyte) {
    TempDir dir;
    const std::string utf8_line = "\xED\x95\x9C\xEA\xB8\x80 text\n"; // 13 bytes
    // The division rounds down, so the ten extra lines carry the text past the boundary: 1048576 /
    // 12 gives 87381, and 87391 lines make 1048692 bytes. The CP949 line is then number 87392.
    const size_t lines = (1 << 20) / utf8_line.size() + 10;
    write_file(dir / "late", repeat(utf8_line, lines) + "\xC7\xD1\n");
    RunResult r = icvconv_run({"--detect", "--jobs=1", (dir / "late").string()});
    // The space or dash after each number keeps a longer number with the same leading digits from
    // matching.
    EXPECT_NE(r.out.find(" mixed lines=" + std::to_string(lines + 1) + " "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" first-cp949=" + std::to_string(lines + 1) + " "), std::string::npos);
    EXPECT_NE(r.out.find(" as-cp949=" + std::to_string(lines + 1) + "-"), std::string::npos);
    EXPECT_EQ(r.exit_status, 7);
}

TEST(IcvconvDetect, SeveralFilesOneLineEachAndTheFirstStatusThatApplies) {
    TempDir dir;
    write_file(dir / "a", "plain\n");
    write_file(dir / "k", "\xC7\xD1\n");
    RunResult r = icvconv_run({"--detect", (dir / "a").string(), (dir / "k").string()});
    EXPECT_EQ(r.out, (dir / "a").string() + ": ascii lines=1\n" + (dir / "k").string() +
                         ": cp949 lines=1 chars=2 hangul=1 extended=0 user-defined=0 "
                         "utf-8-illegal=1:0:0xC7\n");
    // The ASCII file alone would give 0, so the 5 comes from the second file.
    EXPECT_EQ(r.exit_status, 5);
    r = icvconv_run({"--detect", (dir / "a").string(), (dir / "missing").string()});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("missing: No such file or directory"), std::string::npos);
}

// Lines are judged each by itself, so pieces of any size give the one thread's line.
TEST(IcvconvDetect, JobsGiveTheLineOfOneJob) {
    TempDir dir;
    KoreanLines korean = korean_lines(64 << 10);
    ASSERT_FALSE(korean.utf8.empty());
    // Runs of UTF-8 and CP949 lines, of 1 to 40 lines, and some ASCII lines.
    const std::vector<std::string> &u = korean.utf8, &c = korean.cp949;
    // The inner loop alone advances i, so each index is written once, in one form. Run 1 takes
    // indexes 0 and 1 as UTF-8, run 2 takes 2 to 4 as CP949, and run 5 writes six "ascii" lines in
    // place of 14 to 19.
    std::string mixed;
    for (size_t i = 0, run = 1; i < u.size() && i < c.size(); ++run)
        for (size_t n = 0; n < run % 40 + 1 && i < u.size(); ++n, ++i)
            mixed += (run % 5 == 0 ? std::string("ascii") : run % 2 ? u[i] : c[i]) + "\n";
    write_file(dir / "mixed", mixed);
    RunResult one = icvconv_run({"--detect", "--jobs=1", (dir / "mixed").string()});
    EXPECT_EQ(one.exit_status, 7) << one.out;
    // The sizes move the cuts to different places in the runs. A run that crosses a cut must still
    // count once, or the runs and range fields would differ from the single job's line.
    for (const char *piece : {"100", "4096", "65536"}) {
        RunResult many = icvconv_run({"--detect", "--jobs=4", std::string("--piece-size=") + piece,
                                      (dir / "mixed").string()});
        EXPECT_EQ(many.out, one.out) << piece;
        EXPECT_EQ(many.exit_status, one.exit_status);
    }
}

TEST(IcvconvDetect, NeedsBothModules) {
    TempDir dir;
    // Links one direction only, so even plain ASCII input ends with status 2. A relative link
    // target would resolve from the temporary directory, so module_dir has to be absolute.
    std::filesystem::create_symlink(module_dir + "/MS-CP949%UTF-8.so", dir / "MS-CP949%UTF-8.so");
    RunResult r = icvconv_pipe({"--detect", "--module-dir=" + dir.path().string()}, "a\n");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("--detect reads with both modules"), std::string::npos) << r.err;
}

} // namespace
} // namespace icv_test

// CP949, with the euro and registered signs, against MS-CP949, without them, through icvconv: the
// names, both directions, the hint for the two pairs, and the round trip through hex forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

const std::string SIGNS_CP949 = "5\xA2\xE6 \xA2\xE7\n";
const std::string SIGNS_UTF8 = "5\xE2\x82\xAC \xC2\xAE\n"; // 5€ ®

TEST(IcvconvCp949, TheSignsUnderEachName) {
    struct Case {
        const char *from;
        const char *to;
        std::string in;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"CP949", "UTF-8", SIGNS_CP949, SIGNS_UTF8, 0},
        {"uhc", "UTF-8", SIGNS_CP949, SIGNS_UTF8, 0},
        {"WINDOWS-949", "UTF-8", SIGNS_CP949, SIGNS_UTF8, 0},
        {"MS949", "UTF-8", SIGNS_CP949, SIGNS_UTF8, 0},
        {"EUC-KR", "UTF-8", SIGNS_CP949, SIGNS_UTF8, 0}, // KS X 1001:1998 has them
        {"MS-CP949", "UTF-8", SIGNS_CP949, "5", 1},
        {"UTF-8", "CP949", SIGNS_UTF8, SIGNS_CP949, 0},
        {"UTF-8", "UHC", SIGNS_UTF8, SIGNS_CP949, 0},
        {"UTF-8", "MS-CP949", SIGNS_UTF8, "5? ?\n", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        RunResult r = icvconv_pipe({"-f", c.from, "-t", c.to}, c.in);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(IcvconvCp949, TheMessageForTheSignsUnderMsCp949SaysWhatMapsThem) {
    const std::string line = "icvconv: (standard input):1: illegal input at byte 1 ";
    const std::string hint = "icvconv: in CP949 these bytes are the ";
    const std::string hint_end = ", which MS-CP949 leaves out: convert with -f CP949 to map it\n";
    struct Case {
        const char *from;
        std::string in;
        std::string err;
    };
    const Case cases[] = {
        {"MS-CP949", "x\xA2\xE6", line + "(0xA2 0xE6)\n" + hint + "euro sign" + hint_end},
        {"MS-CP949", "x\xA2\xE7", line + "(0xA2 0xE7)\n" + hint + "registered sign" + hint_end},
        // Other illegal input has no hint, nor has CP949's.
        {"MS-CP949", "x\xA2\xE8", line + "(0xA2 0xE8)\n"},
        {"MS-CP949", "x\x80", line + "(0x80)\n"},
        {"CP949", "x\xA2\xE8", line + "(0xA2 0xE8)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        RunResult r = icvconv_pipe({"-f", c.from}, c.in);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "x");
        EXPECT_EQ(r.err, c.err);
    }
}

// --hex one way and --from-hex the other give back a file with the signs under either name:
// CP949 converts them, MS-CP949 writes them as hex forms.
TEST(IcvconvCp949, HexRoundTripUnderBothNames) {
    const std::string original = read_file(sample_cp949) + SIGNS_CP949 + "\x81\x0A\xA2\xE8 z\xB0";
    for (const char *name : {"CP949", "MS-CP949"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        write_file(dir / "f.cp949", original);
        RunResult there = icvconv_run(
            {"-f", name, "--hex", (dir / "f.cp949").string(), "-o", (dir / "f.txt").string()});
        EXPECT_EQ(there.exit_status, 0) << there.err;
        const bool maps = std::string(name) == "CP949";
        EXPECT_EQ(read_file(dir / "f.txt").find(SIGNS_UTF8) != std::string::npos, maps);
        RunResult home =
            icvconv_run({"-f", "UTF-8", "-t", name, "--from-hex", (dir / "f.txt").string()});
        EXPECT_EQ(home.exit_status, 0) << home.err;
        EXPECT_TRUE(home.out == original);
    }
}

} // namespace
} // namespace icv_test

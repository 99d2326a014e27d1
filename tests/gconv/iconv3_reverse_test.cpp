// The reverse steps, UTF-8 to the MS-CP949 names, through iconv(3), and the two directions
// chained with each other.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gconv_test_env.h"

namespace icv_gconv_test {
namespace {

TEST(Reverse, SampleBothWays) {
    const std::string cp949 = read_file(examples_dir + "/sample.cp949.txt");
    const std::string utf8 = read_file(examples_dir + "/sample.utf8.txt");
    for (const char *to : {"MS-CP949", "windows-949", "MS-CP949-HEX", "MS-CP949-UNHEX"}) {
        SCOPED_TRACE(to);
        Descriptor cd(to, "UTF-8");
        ASSERT_TRUE(cd.ok()) << "errno " << errno;
        const Outcome o = whole(cd.get(), utf8);
        EXPECT_EQ(o.err, 0);
        EXPECT_TRUE(o.out == cp949);
    }
}

struct ReverseCase {
    const char *from;
    const char *to;
    std::string in;
    int err;
    size_t in_left;
    std::string out;
    size_t irreversible;
};

TEST(Reverse, PoliciesByName) {
    const ReverseCase cases[] = {
        // A character that CP949 lacks (the euro sign) becomes "?" and counts as irreversible.
        {"UTF-8", "MS-CP949",
         "A\xE2\x82\xAC"
         "B",
         0, 0, "A?B", 1},
        {"UTF-8", "MS-CP949",
         "A\xFF"
         "B",
         EILSEQ, 2, "A", 0},
        {"UTF-8", "MS-CP949", "A\xEA\xB0", EINVAL, 2, "A", 0},
        {"UTF-8", "MS-CP949-HEX",
         "A\xE2\x82\xAC\xFF"
         "B",
         0, 0, "ANI--E2NI--82NI--ACIL--FFB", 1},
        {"UTF-8", "MS-CP949-UNHEX", "AIL--A2IL--E6NI--41B", 0, 0,
         "A\xA2\xE6"
         "AB",
         0},
        // Through the C library's own steps first; //TRANSLIT reaches the bridge that way, and
        // the transliteration library beside the modules gives the euro sign's substitute.
        {"UTF-16LE", "MS-CP949//TRANSLIT", std::string("\xAC\x20\x00\xAC", 4), 0, 0, "EUR\xB0\xA1",
         1},
        {"UTF-16LE", "MS-CP949", std::string("A\0\x00\xAC", 4), 0, 0, "A\xB0\xA1", 0},
        // The two directions of the bridge chained with each other.
        {"MS-CP949-HEX", "MS-CP949-UNHEX", "A\xA2\xE6\xB0\xA1", 0, 0, "A\xA2\xE6\xB0\xA1", 0},
        {"MS-CP949-HEX", "MS-CP949", "A\xA2\xE6", 0, 0, "AIL--A2IL--E6", 0},
        {"MS-CP949", "MS-CP949", "A\xA2\xE6", EILSEQ, 2, "A", 0},
    };
    for (const ReverseCase &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        Descriptor cd(c.to, c.from);
        ASSERT_TRUE(cd.ok()) << "errno " << errno;
        const Outcome o = one_call(cd.get(), c.in, 256);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.in_left, c.in_left);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.irreversible, c.irreversible);
    }
}

TEST(Reverse, HexNamesRoundTrip) {
    // Broken CP949 through UTF-8 and back; UTF-8 with characters CP949 lacks through CP949 and
    // back. Either way the original bytes come back.
    const std::string cp949 = "A\xA2\xE6\xB0\xA1\x81\x0A"
                              "B\xC9\xA1\xFFZ";
    const std::string utf8 = "x\xE2\x82\xAC\xEA\xB0\x80\xF0\x9F\x98\x80y";
    struct Trip {
        const char *there_from, *there_to, *back_from, *back_to;
        const std::string &in;
    };
    const Trip trips[] = {
        {"MS-CP949-HEX", "UTF-8", "UTF-8", "MS-CP949-UNHEX", cp949},
        {"UTF-8", "MS-CP949-HEX", "MS-CP949-UNHEX", "UTF-8", utf8},
    };
    for (const Trip &t : trips) {
        Descriptor there(t.there_to, t.there_from);
        Descriptor back(t.back_to, t.back_from);
        ASSERT_TRUE(there.ok() && back.ok());
        const Outcome mid = whole(there.get(), t.in);
        EXPECT_EQ(mid.err, 0);
        const Outcome end = whole(back.get(), mid.out);
        EXPECT_EQ(end.err, 0);
        EXPECT_EQ(end.out, t.in) << "by way of " << mid.out;
    }
}

TEST(Reverse, EverySplitAndRoomGivesTheWholeCall) {
    const std::string korean = read_file(examples_dir + "/sample.utf8.txt").substr(0, 90);
    // A character that CP949 lacks, illegal UTF-8, and hex forms whole and cut short.
    const std::string forms = "IL--A2IL-NI--4IL--B0IL--A1NI-";
    const std::string utf8_hex = korean + "\xE2\x82\xAC\xFF" + forms;
    const std::string utf8_unhex = korean + "\xE2\x82\xAC" + forms;
    struct Case {
        const char *from, *to;
        std::string in;
    };
    const Case cases[] = {
        {"UTF-8", "MS-CP949-HEX", utf8_hex},
        {"UTF-8", "MS-CP949-UNHEX", utf8_unhex},
        {"MS-CP949-HEX", "MS-CP949-UNHEX",
         "A\xA2\xE6\xB0\xA1\x81\x0A"
         "B\xC9\xA1"},
        {"MS-CP949-HEX", "MS-CP949",
         "A\xA2\xE6\xB0\xA1\x81\x0A"
         "B\xC9\xA1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        Descriptor cd(c.to, c.from);
        ASSERT_TRUE(cd.ok());
        const Outcome want = whole(cd.get(), c.in);
        ASSERT_EQ(want.err, 0);
        for (size_t cut = 0; cut <= c.in.size(); ++cut)
            ASSERT_EQ(streamed(cd.get(), c.in, {cut}, 4096).out, want.out) << "cut " << cut;
        for (size_t room = 1; room <= 64; ++room)
            ASSERT_EQ(streamed(cd.get(), c.in, cuts_within(c.in, {5, 17, 18}), room).out, want.out)
                << "room " << room;
    }
}

} // namespace
} // namespace icv_gconv_test

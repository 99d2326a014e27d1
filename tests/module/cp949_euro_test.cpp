// The CP949 modules, whose table has the euro and registered signs, against the C library's CP949
// for every two-byte input, one by one and all in one call (which the fast lane takes); the other
// way, reverse_oracle_test.cpp runs against these modules as well.
#include "tests/module/pair_modules.h"
#include "tests/support/libc_iconv.h"

#include <string>

namespace {

bool user_defined_lead(uint32_t lead) {
    return lead == 0xC9 || lead == 0xFE;
}

// The pairs with a lead of 0x81..0xFE that the C library converts, as bytes, and its UTF-8.
struct LibcPairs {
    std::vector<unsigned char> in;
    std::string out;
};

class Cp949EuroModules : public PairModules {
  protected:
    void SetUp() override {
        PairModules::SetUp();
        if (!to_utf8_.available()) GTEST_SKIP() << "the C library has no CP949";
    }

    icv_test::LibcIconv to_utf8_{"UTF-8", "CP949"};
};

TEST_F(Cp949EuroModules, TheEuroAndRegisteredSignsBothWays) {
    struct Case {
        std::vector<unsigned char> cp949;
        const char *utf8;
    };
    const Case cases[] = {
        {bytes({0xA2, 0xE6}), "\xE2\x82\xAC"},
        {bytes({0xA2, 0xE7}), "\xC2\xAE"},
        {bytes({'5', 0xA2, 0xE6, ' ', 0xB0, 0xA1, 0xA2, 0xE7, '\n'}),
         "5\xE2\x82\xAC \xEA\xB0\x80\xC2\xAE\n"},
    };
    for (const Case &c : cases) {
        Open forward(forward_, 0);
        const ModuleCall to = convert_once(forward_, forward.cd(), c.cp949, 64);
        EXPECT_EQ(to.ret, 0u);
        EXPECT_EQ(std::string(to.out.begin(), to.out.end()), c.utf8);
        Open reverse(reverse_, 0);
        const ModuleCall back = convert_once(reverse_, reverse.cd(), bytes(c.utf8), 64);
        EXPECT_EQ(back.ret, 0u) << "no character counted as non-identical";
        EXPECT_EQ(back.out, c.cp949);
    }
}

TEST_F(Cp949EuroModules, EveryPairAsTheCLibrary) {
    LibcPairs all;
    int mismatches = 0;
    for (uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
        for (uint32_t trail = 0; trail <= 0xFF; ++trail) {
            const std::vector<unsigned char> in = {static_cast<unsigned char>(lead),
                                                   static_cast<unsigned char>(trail)};
            const icv_test::LibcResult theirs =
                to_utf8_.convert(std::string_view(reinterpret_cast<const char *>(in.data()), 2));
            const bool libc_converts = theirs.err == 0 && theirs.consumed == 2;
            // The C library has no characters for the user-defined rows, which map onto the
            // private-use block here.
            if (user_defined_lead(lead)) continue;
            Open conv(forward_, 0);
            const ModuleCall mine = convert_once(forward_, conv.cd(), in, 8);
            const bool we_convert = mine.ret == 0 && mine.in_left == 0;
            if (libc_converts) {
                all.in.insert(all.in.end(), in.begin(), in.end());
                all.out += theirs.out;
            }
            // A second byte below 0x80 that makes no character is read again by itself, which
            // the C library does too: only whole characters count here.
            if (we_convert != libc_converts ||
                (we_convert && std::string(mine.out.begin(), mine.out.end()) != theirs.out)) {
                if (++mismatches <= 20)
                    ADD_FAILURE() << std::hex << "pair 0x" << (lead << 8 | trail) << ": ours "
                                  << hex(mine.out) << ", the C library's " << theirs.out.size()
                                  << " bytes";
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    ASSERT_GT(all.in.size(), 2u * 17046);
    Open conv(forward_, 0);
    const ModuleCall whole =
        convert_once(forward_, conv.cd(), all.in, static_cast<uint32_t>(all.out.size()));
    EXPECT_EQ(whole.ret, 0u);
    EXPECT_EQ(whole.in_left, 0u);
    EXPECT_TRUE(std::string(whole.out.begin(), whole.out.end()) == all.out);
}

} // namespace

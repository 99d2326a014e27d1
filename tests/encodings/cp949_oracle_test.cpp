// Every single byte and every two-byte sequence with a lead of 0x80..0xFF, through the reader and
// the mapping, against the C library's own CP949 converter. The differences this converter has
// on purpose are written out below; any other difference fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "encodings/MS-CP949.h"
#include "tests/support/libc_iconv.h"

namespace {

// What became of a byte sequence: a UCS-4 value, or one of the ways of not getting one.
struct Outcome {
    enum Kind { value, illegal, unmapped, incomplete } kind;
    uint32_t ucs4 = 0;
    int32_t count = 0; // the reader's count; the oracle reports none

    bool same_as(const Outcome &o) const {
        // The oracle cannot tell a rejected pair from one without a mapping: both are EILSEQ.
        auto refused = [](Kind k) { return k == illegal || k == unmapped; };
        if (kind == value || o.kind == value) return kind == o.kind && ucs4 == o.ucs4;
        if (kind == incomplete || o.kind == incomplete) return kind == o.kind;
        return refused(kind) && refused(o.kind);
    }
};

std::string describe(const Outcome &o) {
    char text[64];
    switch (o.kind) {
    case Outcome::value:
        std::snprintf(text, sizeof text, "U+%04X", o.ucs4);
        break;
    case Outcome::illegal:
        std::snprintf(text, sizeof text, "illegal (count %d)", o.count);
        break;
    case Outcome::unmapped:
        std::snprintf(text, sizeof text, "no mapping");
        break;
    case Outcome::incomplete:
        std::snprintf(text, sizeof text, "incomplete");
        break;
    }
    return text;
}

Outcome ours(const unsigned char *bytes, uint32_t len) {
    iconv_state st{};
    inc_t code = NO_CHAR;
    const int32_t count = read_cp949_char(&st, bytes, len, &code);
    if (st._errno == EINVAL) return {Outcome::incomplete, 0, count};
    if (st._errno == EILSEQ) return {Outcome::illegal, 0, count};
    EXPECT_EQ(st._errno, 0);
    EXPECT_EQ(count, static_cast<int32_t>(len)) << "a whole character is the whole input here";
    uint32_t ucs4 = 0;
    int32_t ucs4_len = 0;
    if (cp949_inc_to_ucs4(&ucs4, &ucs4_len, code) <= 0) return {Outcome::unmapped, 0, count};
    EXPECT_EQ(ucs4_len, 4);
    return {Outcome::value, ucs4, count};
}

class Cp949Oracle : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!cd_.available()) GTEST_SKIP() << "the C library has no CP949 converter";
    }

    Outcome oracle(const unsigned char *bytes, size_t len) {
        const icv_test::LibcResult r =
            cd_.convert(std::string_view(reinterpret_cast<const char *>(bytes), len));
        const auto *out = reinterpret_cast<const unsigned char *>(r.out.data());
        if (r.err == 0 && r.consumed == len && r.out.size() == 4)
            return {Outcome::value, out[0] | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16 |
                                        uint32_t{out[3]} << 24};
        if (r.err == EINVAL && r.out.empty()) return {Outcome::incomplete};
        if (r.err == EILSEQ && r.out.empty()) return {Outcome::illegal};
        ADD_FAILURE() << "unexpected oracle result: errno " << r.err << ", " << r.out.size()
                      << " bytes out, " << len - r.consumed << " in left";
        return {Outcome::illegal};
    }

    icv_test::LibcIconv cd_{"UTF-32LE", "CP949"};
};

bool is_user_defined_row(uint32_t lead) {
    return lead == 0xC9 || lead == 0xFE;
}

TEST_F(Cp949Oracle, EverySingleByte) {
    for (uint32_t b = 0; b < 256; ++b) {
        const unsigned char bytes[1] = {static_cast<unsigned char>(b)};
        const Outcome got = ours(bytes, 1);
        if (b == 0x80 || b == 0xFF) {
            // No character begins with these: one byte of illegal input, even at the end.
            EXPECT_EQ(got.kind, Outcome::illegal) << std::hex << b;
            EXPECT_EQ(got.count, 1) << std::hex << b;
        } else if (b > 0x80) {
            // Every other byte from 0x81 up leads a pair, so alone it is an unfinished character.
            EXPECT_EQ(got.kind, Outcome::incomplete) << std::hex << b;
            EXPECT_EQ(got.count, 0) << std::hex << b;
        }
        const Outcome want = oracle(bytes, 1);
        // The oracle rejects outright the user-defined rows, which it has no characters for.
        if (is_user_defined_row(b) && want.kind == Outcome::illegal) continue;
        EXPECT_TRUE(got.same_as(want)) << "byte 0x" << std::hex << b << ": ours " << describe(got)
                                       << ", oracle " << describe(want);
    }
}

TEST_F(Cp949Oracle, EveryPairWithAHighLead) {
    int mismatches = 0;
    for (uint32_t lead = 0x80; lead <= 0xFF; ++lead) {
        for (uint32_t trail = 0; trail <= 0xFF; ++trail) {
            const uint32_t code = lead << 8 | trail;
            const unsigned char bytes[2] = {static_cast<unsigned char>(lead),
                                            static_cast<unsigned char>(trail)};
            const Outcome got = ours(bytes, 2);
            // A rejected pair spans both bytes only when the second one cannot stand alone; a
            // lead that no character has is rejected by itself.
            if (got.kind == Outcome::illegal) {
                const int32_t span = lead == 0x80 || lead == 0xFF || trail < 0x80 ? 1 : 2;
                EXPECT_EQ(got.count, span) << std::hex << code;
            }
            ASSERT_NE(got.kind, Outcome::incomplete) << std::hex << code;

            const bool trail_in_high_class = trail >= 0xA1 && trail <= 0xFE;
            if (!ICV_CP949_EURO && (code == 0xA2E6 || code == 0xA2E7)) {
                // The euro and registered signs are left out of MS-CP949's table.
                EXPECT_EQ(got.kind, Outcome::unmapped) << std::hex << code;
                continue;
            }
            if (is_user_defined_row(lead) && trail_in_high_class) {
                // The user-defined rows map onto the private-use block, row 0xC9 first.
                const uint32_t want = 0xF700 + (lead == 0xC9 ? trail - 0xA1 : trail - 0xA1 + 94);
                EXPECT_EQ(got.kind, Outcome::value) << std::hex << code;
                EXPECT_EQ(got.ucs4, want) << std::hex << code;
                continue;
            }
            if (lead == 0x80 || lead == 0xFF || trail < 0x80) {
                // Nothing is read as a code here that has no mapping: a pair whose second byte
                // is below 0x80 either is a character or leaves that byte to the next read.
                EXPECT_NE(got.kind, Outcome::unmapped) << std::hex << code;
            }
            const Outcome want = oracle(bytes, 2);
            if (!got.same_as(want) && ++mismatches <= 20)
                ADD_FAILURE() << "pair 0x" << std::hex << code << ": ours " << describe(got)
                              << ", oracle " << describe(want);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace

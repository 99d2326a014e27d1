// UCS-4 to CP949 with the complete reverse table that a module writing CP949 carries: the table
// against the forward one, and the direct index against a binary search of the table.
#include <gtest/gtest.h>

#include <cstdint>

#include "encodings/MS-CP949.h"

namespace {

// The answer that defines the mapping: nothing for NUL and beyond the BMP, ASCII as itself, the
// user-defined rows computed, and a binary search of uni_uhang_tbl for the rest.
bool reference_code(uint32_t u, inc_t *code) {
    if (u == 0 || u > 0xFFFF) return false;
    if (u < 0x80) {
        *code = u;
        return true;
    }
    if (u >= 0xF700 && u <= 0xF8FF) {
        const uint32_t offset = u - 0xF700;
        if (offset >= 188) return false;
        *code = offset < 94 ? 0xC9A1 + offset : 0xFEA1 + offset - 94;
        return true;
    }
    return search_pairs(uni_uhang_tbl, uni_uhang_tbl_pairs, u, code);
}

TEST(Cp949ReverseTable, IsTheForwardTableSwappedAndOrderedByValue) {
    ASSERT_EQ(uni_uhang_tbl_pairs, UHANG_UNI_TBL_PAIRS);
    ASSERT_NE(cp949_reverse_index, nullptr);
    for (size_t i = 1; i < uni_uhang_tbl_pairs; ++i)
        ASSERT_LT(uni_uhang_tbl[i - 1][0], uni_uhang_tbl[i][0]) << "at pair " << i;
    // With the sizes equal and the values strictly ascending, finding every forward pair swapped
    // means the tables hold exactly the same pairs.
    for (const auto &pair : uhang_uni_tbl) {
        uint32_t code = 0;
        ASSERT_TRUE(search_pairs(uni_uhang_tbl, uni_uhang_tbl_pairs, pair[1], &code))
            << std::hex << "U+" << pair[1];
        ASSERT_EQ(code, pair[0]) << std::hex << "U+" << pair[1];
    }
    EXPECT_EQ(uni_uhang_tbl[0][0], 0x00A1u);
    EXPECT_EQ(uni_uhang_tbl[uni_uhang_tbl_pairs - 1][0], 0xFFE6u);
}

TEST(Cp949ReverseMapping, DirectIndexGivesTheReferenceAnswerForEveryValue) {
    auto check = [](uint32_t u) {
        inc_t want = 0;
        const bool mapped = reference_code(u, &want);
        inc_t got = 0xDEADBEEF;
        const int32_t r = ucs4_to_cp949_inc(&got, &u, 4);
        ASSERT_EQ(r, mapped ? 4 : 0) << std::hex << "U+" << u;
        ASSERT_EQ(got, mapped ? want : 0xDEADBEEF) << std::hex << "U+" << u;
    };
    for (uint32_t u = 0; u <= 0x1FFFF; ++u)
        check(u);
    for (uint32_t u : {0x10FFFFu, 0x110000u, 0x7FFFFFFFu, 0x8000AC00u, 0xFFFFFFFFu})
        check(u);
}

TEST(Cp949ReverseMapping, ValuesToCodes) {
    const struct {
        uint32_t ucs4;
        inc_t code; // 0: no counterpart
    } cases[] = {
        {0xAC00, 0xB0A1},
        {0xAC02, 0x8141},
        {0xD7A3, 0xC652},
        {0x3000, 0xA1A1},
        {0x8A70, 0xFDFE},
        {0x00A1, 0xA2AE},
        {0xFFE6, 0xA3DC},
        {0x0041, 0x41},
        {0x007F, 0x7F},
        {0xF700, 0xC9A1},
        {0xF75D, 0xC9FE},
        {0xF75E, 0xFEA1},
        {0xF7BB, 0xFEFE},
        // Without a counterpart: NUL (which the loop never maps), the euro and registered signs
        // (left out of the table), the rest of the private-use block, a Latin letter that
        // KS X 1001 lacks, a surrogate, U+FFFD, and everything beyond the BMP.
        {0x0000, 0},
        {0x20AC, 0},
        {0x00AE, 0},
        {0xF7BC, 0},
        {0xF8FF, 0},
        {0x00E9, 0},
        {0xD800, 0},
        {0xFFFD, 0},
        {0x10000, 0},
        {0x1F600, 0},
    };
    for (const auto &c : cases) {
        inc_t code = 0xDEADBEEF;
        EXPECT_EQ(ucs4_to_cp949_inc(&code, &c.ucs4, 4), c.code ? 4 : 0) << std::hex << c.ucs4;
        EXPECT_EQ(code, c.code ? c.code : 0xDEADBEEF) << std::hex << c.ucs4;
    }
}

// Every code with a value, the user-defined rows included, comes back from its value.
TEST(Cp949ReverseMapping, EveryMappedCodeComesBack) {
    size_t mapped = 0;
    for (inc_t code = 1; code <= 0xFFFF; ++code) {
        uint32_t u = 0;
        int32_t len = 0;
        if (cp949_inc_to_ucs4(&u, &len, code) != 4) continue;
        ++mapped;
        inc_t back = 0;
        ASSERT_EQ(ucs4_to_cp949_inc(&back, &u, 4), 4) << std::hex << code;
        ASSERT_EQ(back, code) << std::hex << code;
    }
    EXPECT_EQ(mapped, 127u + 17046u + 188u);
}

} // namespace

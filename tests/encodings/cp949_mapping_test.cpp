// The CP949 to UCS-4 mapping and back: the tables, the direct index against a binary search of
// the table, and the user-defined rows.
#include <gtest/gtest.h>

#include <cstdint>

#include "encodings/MS-CP949.h"

namespace {

// The answer that defines the mapping: ASCII as itself, the user-defined rows computed, and a
// binary search of uhang_uni_tbl for the rest.
bool reference_ucs4(inc_t code, uint32_t *value) {
    const uint32_t lead = code >> 8;
    const uint32_t trail = code & 0xFF;
    if (code < 0x80) {
        *value = code;
        return true;
    }
    if ((lead == 0xC9 || lead == 0xFE) && trail >= 0xA1 && trail <= 0xFE) {
        *value = lead == 0xC9 ? 0xF700 + (trail - 0xA1) : 0xF700 + (trail - 0x43);
        return true;
    }
    return search_pairs(uhang_uni_tbl, UHANG_UNI_TBL_PAIRS, code, value);
}

TEST(Cp949Tables, ExportedShapeAndEnds) {
    EXPECT_EQ(sizeof(uhang_uni_tbl), 136368u);
    EXPECT_EQ(uhang_uni_tbl[0][0], 0x8141u);
    EXPECT_EQ(uhang_uni_tbl[0][1], 0xAC02u);
    EXPECT_EQ(uhang_uni_tbl[UHANG_UNI_TBL_PAIRS - 1][0], 0xFDFEu);
    EXPECT_EQ(uhang_uni_tbl[UHANG_UNI_TBL_PAIRS - 1][1], 0x8A70u);
    // A module that does not write CP949 has the placeholder and no index.
    EXPECT_EQ(uni_uhang_tbl_pairs, 1u);
    EXPECT_EQ(uni_uhang_tbl[0][0], 0u);
    EXPECT_EQ(uni_uhang_tbl[0][1], 0u);
    EXPECT_EQ(cp949_reverse_index, nullptr);
}

TEST(Cp949Mapping, DirectIndexGivesTheReferenceAnswerForEveryCode) {
    auto check = [](inc_t code) {
        uint32_t want = 0;
        const bool mapped = reference_ucs4(code, &want);
        uint32_t got = 0xDEADBEEF;
        int32_t len = -7;
        const int32_t r = cp949_inc_to_ucs4(&got, &len, code);
        if (mapped) {
            ASSERT_EQ(r, 4) << std::hex << code;
            ASSERT_EQ(len, 4) << std::hex << code;
            ASSERT_EQ(got, want) << std::hex << code;
        } else {
            ASSERT_EQ(r, 0) << std::hex << code;
            ASSERT_EQ(got, 0xDEADBEEFu) << "buffer touched for " << std::hex << code;
            ASSERT_EQ(len, -7) << "length touched for " << std::hex << code;
        }
    };
    for (inc_t code = 0; code <= 0x1FFFF; ++code)
        check(code);
    // Codes wider than two bytes never come from the reader; they have no mapping.
    for (inc_t code :
         {0x1C9A1u, 0x1FEFEu, 0x10041u, 0x8000B0A1u, 0xFFFFB0A1u, 0xFFFFFFFEu, 0xFFFFFFFFu})
        check(code);
}

TEST(Cp949Mapping, CodesToUcs4) {
    constexpr uint32_t NONE = 0xFFFFFFFF;
    const struct {
        inc_t code;
        uint32_t ucs4;
    } cases[] = {
        {0x00, 0x0000},
        {0x41, 0x0041},
        {0x7F, 0x007F},
        {0xB0A1, 0xAC00},
        {0x8141, 0xAC02},
        {0xA1A1, 0x3000},
        {0xC652, 0xD7A3},
        {0xFDFE, 0x8A70},
        {0xC9A1, 0xF700},
        {0xC9FE, 0xF75D},
        {0xFEA1, 0xF75E},
        {0xFEFE, 0xF7BB},
        {0xA2E6, NONE},
        {0xA2E7, NONE},
        {0xA2E8, NONE},
        {0x8081, NONE},
        {0xFFA1, NONE},
        {0x80, NONE},
        {0xFF, NONE},
        {0x8140, NONE},
        // Rows 0xC9 and 0xFE carry values only where the reader accepts a second byte.
        {0xC941, NONE},
        {0xC9A0, NONE},
        {0xFE43, NONE},
        {0xFEA0, NONE},
    };
    for (const auto &c : cases) {
        uint32_t ucs4 = NONE;
        int32_t len = 0;
        EXPECT_EQ(cp949_inc_to_ucs4(&ucs4, &len, c.code), c.ucs4 == NONE ? 0 : 4)
            << std::hex << c.code;
        EXPECT_EQ(ucs4, c.ucs4) << std::hex << c.code;
    }
}

TEST(Cp949Mapping, Ucs4ToCodesWithThePlaceholderReverseTable) {
    const struct {
        uint32_t ucs4;
        inc_t code; // 0: no counterpart
    } cases[] = {
        {0x0041, 0x41},   {0x0001, 0x01},   {0x007F, 0x7F}, {0xF700, 0xC9A1}, {0xF75D, 0xC9FE},
        {0xF75E, 0xFEA1}, {0xF7BB, 0xFEFE}, {0x0000, 0},    {0xF7BC, 0},      {0xF8FF, 0},
        {0x10000, 0},     {0xAC00, 0},      {0x0080, 0},    {0xFFFF, 0},      {0xFFFFFFFF, 0},
    };
    for (const auto &c : cases) {
        inc_t code = 0xDEADBEEF;
        const int32_t r = ucs4_to_cp949_inc(&code, &c.ucs4, 4);
        EXPECT_EQ(r, c.code ? 4 : 0) << std::hex << c.ucs4;
        EXPECT_EQ(code, c.code ? c.code : 0xDEADBEEF) << std::hex << c.ucs4;
    }
}

TEST(Cp949Mapping, UserDefinedRowsRoundTrip) {
    for (uint32_t lead : {0xC9u, 0xFEu}) {
        for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
            const inc_t code = lead << 8 | trail;
            uint32_t ucs4 = 0;
            int32_t len = 0;
            ASSERT_EQ(cp949_inc_to_ucs4(&ucs4, &len, code), 4) << std::hex << code;
            ASSERT_GE(ucs4, 0xF700u);
            ASSERT_LE(ucs4, 0xF7BBu);
            inc_t back = 0;
            ASSERT_EQ(ucs4_to_cp949_inc(&back, &ucs4, 4), 4) << std::hex << ucs4;
            EXPECT_EQ(back, code);
        }
    }
}

TEST(SearchPairs, FindsPresentKeysOnlyAndStaysInsideTheTable) {
    const uint32_t table[4][2] = {{10, 100}, {20, 200}, {30, 300}, {0xFFFFFFFF, 400}};
    const struct {
        size_t pairs;
        uint32_t key;
        bool found;
        uint32_t value;
    } cases[] = {
        {4, 10, true, 100},         {4, 20, true, 200}, {4, 30, true, 300},
        {4, 0xFFFFFFFF, true, 400}, {4, 0, false, 0},   {4, 15, false, 0},
        {4, 0xFFFFFFFE, false, 0},  {1, 10, true, 100}, {1, 20, false, 0}, // bounded by its size
        {0, 10, false, 0},
    };
    for (const auto &c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(search_pairs(table, c.pairs, c.key, &value), c.found) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    // Every tabled pair is found through the search that defines the mapping.
    for (const auto &pair : uhang_uni_tbl) {
        uint32_t value = 0;
        ASSERT_TRUE(search_pairs(uhang_uni_tbl, UHANG_UNI_TBL_PAIRS, pair[0], &value));
        ASSERT_EQ(value, pair[1]);
    }
}

} // namespace

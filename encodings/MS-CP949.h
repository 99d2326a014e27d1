// The CP949 encoding: reader, writer, the mapping to and from UCS-4, and its tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "encodings/encoding_common.h"

// The same codec serves two encodings, built from the same sources: MS-CP949, and CP949 (built
// with ICV_CP949_EURO=1), whose table adds to MS-CP949's pairs the two that the code page gained
// with the euro, 0xA2E6 -> U+20AC and 0xA2E7 -> U+00AE.
#ifndef ICV_CP949_EURO
#define ICV_CP949_EURO 0
#endif
inline constexpr uint32_t MS_CP949_TABLE_PAIRS = 17046;
inline constexpr uint32_t CP949_EURO_PAIRS = 2;
inline constexpr uint32_t UHANG_UNI_TBL_PAIRS =
    MS_CP949_TABLE_PAIRS + (ICV_CP949_EURO ? CP949_EURO_PAIRS : 0);

extern "C" {
ICV_EXPORT extern const encoding_desc cp949_desc;
// {CP949 code, UCS-4 value} for every tabled two-byte code, strictly ascending by code.
ICV_EXPORT extern const uint32_t uhang_uni_tbl[UHANG_UNI_TBL_PAIRS][2];
// {UCS-4 value, CP949 code}, strictly ascending by value. A module that writes CP949 carries the
// complete table, derived from uhang_uni_tbl while it compiles (cp949_reverse_table.cpp); any
// other carries a one-pair placeholder (cp949_reverse_placeholder.cpp), so its size is known only
// where it is defined.
ICV_EXPORT extern const uint32_t uni_uhang_tbl[][2];
}

// The number of pairs in uni_uhang_tbl, which bounds every search of it.
extern const size_t uni_uhang_tbl_pairs;

int32_t read_cp949_char(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                        inc_t *code);
int32_t output_cp949_char(iconv_state *st, inc_t code, unsigned char *outbuf,
                          uint32_t outbytesleft);
int32_t cp949_inc_to_ucs4(uint32_t *ucs4, int32_t *ucs4_len, inc_t code);
int32_t ucs4_to_cp949_inc(inc_t *code, const uint32_t *ucs4, int32_t ucs4_len);

// Binary search of a table of pairs sorted by their first word. Returns true and stores the
// second word of the pair whose first word is key; false when there is none.
bool search_pairs(const uint32_t (*table)[2], size_t pairs, uint32_t key, uint32_t *value);

// Which lead classes accept a byte as second byte: bit 0 for leads 0x81..0xC6, bit 1 for
// leads 0xC7..0xFE. One load and one AND replace the range tests of the reader.
inline constexpr uint8_t CP949_TRAIL_LOW_LEADS = 1;
inline constexpr uint8_t CP949_TRAIL_HIGH_LEADS = 2;

struct Cp949TrailClasses {
    uint8_t classes[256];
};

consteval Cp949TrailClasses make_cp949_trail_classes() {
    Cp949TrailClasses t{};
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t folded = b & ~0x20u; // ASCII letters of both cases fold onto 0x41..0x5A
        if (b < 0x80 && folded >= 0x41 && folded <= 0x5A)
            t.classes[b] = CP949_TRAIL_LOW_LEADS;
        else if (b >= 0x81 && b <= 0xA0)
            t.classes[b] = CP949_TRAIL_LOW_LEADS;
        else if (b >= 0xA1 && b <= 0xFE)
            t.classes[b] = CP949_TRAIL_LOW_LEADS | CP949_TRAIL_HIGH_LEADS;
    }
    return t;
}

inline constexpr Cp949TrailClasses CP949_TRAIL_CLASSES = make_cp949_trail_classes();

// Whether the reader takes trail after lead (0x81..0xFE) as the second byte of a pair.
constexpr bool cp949_trail_fits(uint32_t lead, uint32_t trail) {
    const uint8_t lead_class = lead < 0xC7 ? CP949_TRAIL_LOW_LEADS : CP949_TRAIL_HIGH_LEADS;
    return (CP949_TRAIL_CLASSES.classes[trail] & lead_class) != 0;
}

// The user-defined rows, which the table leaves out: the second bytes 0xA1..0xFE of the leads
// 0xC9 and 0xFE map, row 0xC9 first, to consecutive values from the start of the private-use
// block, U+F700..U+F7BB. The rest of the block has no CP949 code.
inline constexpr uint32_t CP949_USER_LEADS[2] = {0xC9, 0xFE};
inline constexpr uint32_t CP949_USER_TRAIL_FIRST = 0xA1;
inline constexpr uint32_t CP949_USER_TRAIL_LAST = 0xFE;
inline constexpr uint32_t CP949_USER_ROW_LEN = CP949_USER_TRAIL_LAST - CP949_USER_TRAIL_FIRST + 1;
inline constexpr uint32_t CP949_USER_UCS4_FIRST = 0xF700;
inline constexpr uint32_t CP949_USER_UCS4_LAST =
    CP949_USER_UCS4_FIRST + std::size(CP949_USER_LEADS) * CP949_USER_ROW_LEN - 1;

inline constexpr bool cp949_is_user_lead(uint32_t lead) {
    return lead == CP949_USER_LEADS[0] || lead == CP949_USER_LEADS[1];
}
inline constexpr bool is_cp949_user_value(uint32_t u) {
    return u >= CP949_USER_UCS4_FIRST && u <= CP949_USER_UCS4_LAST;
}
// The value of the user-defined code with a lead of row `row` (0 or 1) and a second byte of
// 0xA1..0xFE.
inline constexpr uint32_t cp949_user_to_ucs4(uint32_t row, uint32_t trail) {
    return CP949_USER_UCS4_FIRST + row * CP949_USER_ROW_LEN + (trail - CP949_USER_TRAIL_FIRST);
}
// The code of a value U+F700..U+F7BB.
inline constexpr inc_t ucs4_to_cp949_user(uint32_t u) {
    const uint32_t offset = u - CP949_USER_UCS4_FIRST;
    return CP949_USER_LEADS[offset / CP949_USER_ROW_LEN] << 8 |
           (CP949_USER_TRAIL_FIRST + offset % CP949_USER_ROW_LEN);
}

// The direct index behind cp949_inc_to_ucs4: the UCS-4 value of every two-byte code with a lead
// of 0x81..0xFE, 0 for a code without one. It holds the same answers as a search of
// uhang_uni_tbl plus the computed user-defined rows, in one load per character. The user-defined
// rows have values only for the second bytes 0xA1..0xFE that the reader accepts there, so no two
// codes share a value. All values
// fit in 16 bits (the highest is U+FFE6), which keeps it at 63 KiB.
inline constexpr uint32_t CP949_INDEX_FIRST = 0x8100;
inline constexpr uint32_t CP949_INDEX_SIZE = 0xFF00 - CP949_INDEX_FIRST;

struct Cp949Index {
    uint16_t ucs4[CP949_INDEX_SIZE];
};

extern const Cp949Index cp949_direct_index;

// Reached only by a table that breaks the index's assumptions; not constexpr, so such a table
// stops the compilation of make_cp949_index.
void cp949_table_is_malformed();

// Builds the direct index from uhang_uni_tbl at compile time. Rejects a table whose codes are not
// strictly ascending, fall outside the index or in the user-defined rows, or whose values are 0
// or beyond 16 bits.
template <size_t N> consteval Cp949Index make_cp949_index(const uint32_t (&table)[N][2]) {
    Cp949Index index{};
    uint32_t previous = 0;
    for (const auto &pair : table) {
        const uint32_t code = pair[0];
        const uint32_t value = pair[1];
        const uint32_t lead = code >> 8;
        if (code <= previous || code - CP949_INDEX_FIRST >= CP949_INDEX_SIZE ||
            cp949_is_user_lead(lead) || value == 0 || value > 0xFFFF || is_cp949_user_value(value))
            cp949_table_is_malformed();
        index.ucs4[code - CP949_INDEX_FIRST] = static_cast<uint16_t>(value);
        previous = code;
    }
    for (uint32_t row = 0; row < std::size(CP949_USER_LEADS); ++row)
        for (uint32_t trail = CP949_USER_TRAIL_FIRST; trail <= CP949_USER_TRAIL_LAST; ++trail)
            index.ucs4[(CP949_USER_LEADS[row] << 8 | trail) - CP949_INDEX_FIRST] =
                static_cast<uint16_t>(cp949_user_to_ucs4(row, trail));
    return index;
}

// The UCS-4 value that the reader and the mapping together give the two bytes lead (0x80..0xFF)
// and trail, or 0 when they give none (the reader refuses the bytes or the mapping the code).
constexpr uint32_t cp949_pair_value(const Cp949Index &index, uint32_t lead, uint32_t trail) {
    if (lead < 0x81 || lead > 0xFE || !cp949_trail_fits(lead, trail)) return 0;
    return index.ucs4[(lead << 8 | trail) - CP949_INDEX_FIRST];
}

// The direct index behind ucs4_to_cp949_inc in a module with the complete reverse table: the
// CP949 code of every tabled value of the BMP, 0 for a value without one. ASCII and the
// user-defined rows stay computed. All codes fit in 16 bits; the index takes 128 KiB.
struct Ucs4Index {
    uint16_t cp949[0x10000];
};

// The index of this module's reverse table, or null where the table is the placeholder and a
// search of it is all there is.
extern const Ucs4Index *const cp949_reverse_index;

// Builds the reverse index from the pairs of uhang_uni_tbl at compile time, each pair swapped.
// Rejects pairs whose values repeat, lie outside the BMP, in ASCII or in the user-defined block.
template <size_t N> consteval Ucs4Index make_ucs4_index(const uint32_t (&table)[N][2]) {
    Ucs4Index index{};
    for (const auto &pair : table) {
        const uint32_t code = pair[0];
        const uint32_t value = pair[1];
        if (value < 0x80 || value > 0xFFFF || is_cp949_user_value(value) ||
            cp949_is_user_lead(code >> 8) || index.cp949[value] != 0)
            cp949_table_is_malformed();
        index.cp949[value] = static_cast<uint16_t>(code);
    }
    return index;
}

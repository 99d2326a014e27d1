// The CP949 to UTF-8 pair: the one place that names the two encodings of this module. It binds
// them for the conversion and for the fast lane, whose table it makes from the encodings' own
// tables and operations while it compiles.
#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "encodings/cp949_blocks.h"
#include "encodings/cp949_pairs.h"
#include "generic_iconv/fast_lane.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What the general path writes for every one- and two-byte CP949 input that reads and maps
// without an error, in UTF-8; 0 for the others. A byte below 0x80 is a character of its own,
// its own code and value; a byte from 0x80 up begins a pair. The bytes below 0x80 first, then
// the pairs, row by row of their first byte, in one array: a place is found without asking
// which kind of character is at hand. A pair's place, 0x80 + (lead - 0x80) * 0x100 + trail, is
// its two bytes as one number less 0x7F80. 128.5 KiB.
constexpr uint16_t PAIR_PLACE_OFFSET = 0x7F80;

constexpr uint32_t lane_place(uint32_t lead, uint32_t trail) {
    return lead < 0x80 ? lead : (lead << 8 | trail) - PAIR_PLACE_OFFSET;
}

struct LaneTable {
    LaneOut places[0x80 + 0x80 * 0x100];
};

constexpr LaneOut utf8_lane_out(uint32_t value) {
    const Utf8Form form = utf8_form(value);
    return make_lane_out(form.bytes, form.len, value == 0);
}

consteval LaneTable make_lane_table() {
    LaneTable t{};
    for (uint32_t b = 0; b < 0x80; ++b)
        t.places[lane_place(b, 0)] = utf8_lane_out(b);
    for (uint32_t lead = 0x80; lead < 0x100; ++lead)
        for (uint32_t trail = 0; trail < 0x100; ++trail)
            if (const uint32_t value = cp949_pair_value(CP949_INDEX, lead, trail))
                t.places[lane_place(lead, trail)] = utf8_lane_out(value);
    return t;
}

constexpr LaneTable LANE_TABLE = make_lane_table();

// The place of the character that would begin at each byte of the 64 at p, the byte after them
// in view: made for all of them at once, each chosen by its kind with a mask.
void block_places(const unsigned char *p, uint16_t *places) {
#if defined(__SSE2__)
    const __m128i offset = _mm_set1_epi16(PAIR_PLACE_OFFSET);
    auto places_of = [offset](__m128i both) {          // eight of lead << 8 | trail
        const __m128i pair = _mm_srai_epi16(both, 15); // the lead is 0x80 or above
        return _mm_or_si128(_mm_and_si128(pair, _mm_sub_epi16(both, offset)),
                            _mm_andnot_si128(pair, _mm_srli_epi16(both, 8)));
    };
    for (size_t i = 0; i < CP949_BLOCK; i += 16) {
        const __m128i lead = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i trail = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(places + i),
                         places_of(_mm_unpacklo_epi8(trail, lead)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(places + i + 8),
                         places_of(_mm_unpackhi_epi8(trail, lead)));
    }
#else
    for (size_t i = 0; i < CP949_BLOCK; ++i)
        places[i] = static_cast<uint16_t>(lane_place(p[i], p[i + 1]));
#endif
}

struct FindCp949 {
    static constexpr size_t MAX_IN = 2;
    static constexpr bool ASCII_COPIES = lane_copies_ascii(LANE_TABLE.places);
    static constexpr bool NUL_COPIES = lane_copies_nul(LANE_TABLE.places[0]);
    static constexpr bool PAIR_STEP = true; // letters and spaces between syllables
    static LaneChar at(const unsigned char *in, const unsigned char *end) {
        const uint32_t lead = in[0];
        // A branch on the kind, which the lane's loop takes as a fixed step of the input.
        if (lead < 0x80) return {1, LANE_TABLE.places[lead]};
        if (end - in < 2) return {2, 0};
        return {2, LANE_TABLE.places[lane_place(lead, in[1])]};
    }
    static LaneChar longer_at(const unsigned char *, const unsigned char *) { return {0, 0}; }
    // Far from the end: the characters of a block, and the place of the one that would begin at
    // each of its bytes.
    static constexpr bool BLOCKS = true;
    static LaneBlock block_at(const unsigned char *p) {
        static_assert(CP949_BLOCK == LANE_BLOCK);
        const Cp949Block b = cp949_block_at(p);
        return {b.starts, b.len};
    }
    static void block_keys(const unsigned char *p, uint16_t *places) { block_places(p, places); }
    static LaneOut keyed(uint16_t place) { return LANE_TABLE.places[place]; }
};

} // namespace

// CP949 has no private data.
const PairEncodings pair_encodings = {.from = &cp949_desc,
                                      .to = &utf8_desc,
                                      .from_udata_bytes = 0,
                                      .to_udata_bytes = UTF8_UDATA_BYTES};

extern "C" ICV_EXPORT void *_icv_open(void) {
    return icv_open_pair();
}

const FastLanePair pair_fast_lane = {&cp949_desc, &utf8_desc, lane_run<FindCp949>, nullptr};

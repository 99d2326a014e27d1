// The CP949 to UTF-8 pair: the one place that names the two encodings of this module. It binds
// them for the conversion and for the fast lane, whose table it makes from the encodings' own
// tables and operations while it compiles.
#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "encodings/cp949_pairs.h"
#include "generic_iconv/fast_lane.h"

namespace {

// What the general path writes for every one- and two-byte CP949 input that reads and maps
// without an error, in UTF-8; 0 for the others. A byte below 0x80 is a character of its own,
// its own code and value; a byte from 0x80 up begins a pair. The bytes below 0x80 first, then
// the pairs, row by row of their first byte, in one array: a place is found without asking
// which kind of character is at hand. A pair's place, 0x80 + (lead - 0x80) * 0x100 + trail, is
// its two bytes as one number less 0x7F80. 128.5 KiB.
constexpr uint32_t lane_place(uint32_t lead, uint32_t trail) {
    return lead < 0x80 ? lead : (lead << 8 | trail) - 0x7F80;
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

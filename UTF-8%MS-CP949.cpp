// The UTF-8 to CP949 pair: the one place that names the two encodings of this module. It binds
// them for the conversion and for the fast lane, whose table it makes from the encodings' own
// tables and operations while it compiles.
#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "encodings/cp949_pairs.h"
#include "generic_iconv/fast_lane.h"

namespace {

// The CP949 code of every value of the BMP that CP949 has, 0 for the others: ASCII as itself,
// and the pairs of the mapping, the user-defined rows among them, each swapped. NUL's code is 0.
struct CodeOfValue {
    uint16_t code[0x10000];
};

consteval CodeOfValue make_code_of_value() {
    CodeOfValue c{};
    for (uint32_t b = 1; b < 0x80; ++b)
        c.code[b] = static_cast<uint16_t>(b);
    for (uint32_t lead = 0x80; lead < 0x100; ++lead)
        for (uint32_t trail = 0; trail < 0x100; ++trail)
            if (const uint32_t value = cp949_pair_value(CP949_INDEX, lead, trail))
                c.code[value] = static_cast<uint16_t>(lead << 8 | trail);
    return c;
}

// What the general path writes, in CP949, for every value of the BMP that a UTF-8 form of one to
// three bytes reads as; 0 for a value without a CP949 code (non-identical: the general path's
// policies). A code writes one byte up to 0xFF, else two, the first byte high. 256 KiB.
struct LaneTable {
    LaneOut by_value[0x10000];
};

consteval LaneTable make_lane_table() {
    constexpr CodeOfValue CODES = make_code_of_value();
    LaneTable t{};
    for (uint32_t value = 0; value < 0x10000; ++value) {
        const uint32_t code = CODES.code[value];
        if (code == 0 && value != 0) continue;
        const unsigned char bytes[2] = {static_cast<unsigned char>(code > 0xFF ? code >> 8 : code),
                                        static_cast<unsigned char>(code)};
        t.by_value[value] = make_lane_out(bytes, code > 0xFF ? 2 : 1, value == 0);
    }
    return t;
}

constexpr LaneTable LANE_TABLE = make_lane_table();

struct FindUtf8 {
    static constexpr size_t MAX_IN = 3;
    static constexpr bool ASCII_COPIES = lane_copies_ascii(LANE_TABLE.by_value);
    static constexpr bool NUL_COPIES = lane_copies_nul(LANE_TABLE.by_value[0]);
    static LaneChar at(const unsigned char *in, const unsigned char *end) {
        if (end - in > 3) {
            if (const uint32_t value = utf8_three_byte_value(in))
                return {3, LANE_TABLE.by_value[value]};
        }
        if (in[0] < 0x80) return {1, LANE_TABLE.by_value[in[0]]};
        uint32_t value = 0;
        const int32_t len = utf8_bmp_form(in, static_cast<size_t>(end - in), &value);
        return {static_cast<uint32_t>(len), len != 0 ? LANE_TABLE.by_value[value] : 0};
    }
};

} // namespace

const PairEncodings pair_encodings = {&utf8_desc, &cp949_desc};

extern "C" ICV_EXPORT void *_icv_open(void) {
    return icv_open_pair();
}

const FastLanePair pair_fast_lane = {&utf8_desc, &cp949_desc, lane_run<FindUtf8>};

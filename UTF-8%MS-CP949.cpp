// The UTF-8 to CP949 pair: the one place that names the two encodings of this module. It binds
// them for the conversion and for the fast lane, whose table it makes from the encodings' own
// tables and operations while it compiles, and composes decomposed Hangul (conjoining jamo, as
// macOS writes file names and text) into the syllables that CP949 has.
#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "encodings/cp949_pairs.h"
#include "encodings/hangul.h"
#include "generic_iconv/fast_lane.h"

namespace {

// What the general path writes, in CP949, for every value of the BMP that a UTF-8 form of one to
// three bytes reads as; 0 for a value without a CP949 code (non-identical: the general path's
// policies). A code writes one byte up to 0xFF, else two, the first byte high. 256 KiB.
struct LaneTable {
    LaneOut by_value[0x10000];
};

consteval LaneTable make_lane_table() {
    constexpr Cp949CodeOfValue CODES = make_code_of_value(CP949_INDEX);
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

// The jamo have no CP949 codes of their own: the lane knows no L, and looks again (longer_at).
static_assert(LANE_TABLE.by_value[HANGUL_L_FIRST] == 0 && LANE_TABLE.by_value[0x1175] == 0 &&
              LANE_TABLE.by_value[0x11C2] == 0);

// The value of the form E1 xx xx at p (U+1000..U+1FFF, where the jamo are), or 0.
constexpr uint32_t e1_form(const unsigned char *p) {
    if (p[0] != 0xE1 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    return 0x1000u | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
}

// The syllable of the L at in with its V and T, when the input shows where it ends: an L V with
// fewer than three bytes after it may yet take a T, which the general path waits for, and an L
// without a V stands alone there. out 0 for both: the lane hands the L back.
LaneChar composed_at(const unsigned char *in, const unsigned char *end) {
    if (end - in < 9) return {0, 0};
    const uint32_t lv = hangul_compose(e1_form(in), e1_form(in + 3));
    if (lv == 0) return {0, 0};
    const uint32_t lvt = hangul_compose(lv, e1_form(in + 6));
    return lvt != 0 ? LaneChar{9, LANE_TABLE.by_value[lvt]} : LaneChar{6, LANE_TABLE.by_value[lv]};
}

struct FindUtf8 {
    static constexpr size_t MAX_IN = 3; // of the characters that at() tells
    static constexpr bool ASCII_COPIES = lane_copies_ascii(LANE_TABLE.by_value);
    static constexpr bool NUL_COPIES = lane_copies_nul(LANE_TABLE.by_value[0]);
    static constexpr bool PAIR_STEP = false; // a second copy of at() slowed three-byte forms
    static constexpr bool BLOCKS = false;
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
    // A character that at() does not know may begin a longer one.
    static LaneChar longer_at(const unsigned char *in, const unsigned char *end) {
        return composed_at(in, end);
    }
};

bool starts_syllable(inc_t code) {
    return hangul_is_l(code);
}
inc_t compose_syllable(inc_t acc, inc_t next) {
    return hangul_compose(acc, next);
}
bool extends_syllable(inc_t acc) {
    return hangul_may_extend(acc);
}
constexpr PairComposer HANGUL_COMPOSER = {starts_syllable, compose_syllable, extends_syllable};

} // namespace

// CP949 has no private data.
const PairEncodings pair_encodings = {.from = &utf8_desc,
                                      .to = &cp949_desc,
                                      .from_udata_bytes = UTF8_UDATA_BYTES,
                                      .to_udata_bytes = 0};

extern "C" ICV_EXPORT void *_icv_open(void) {
    return icv_open_pair();
}

const FastLanePair pair_fast_lane = {&utf8_desc, &cp949_desc, lane_run<FindUtf8>, &HANGUL_COMPOSER};

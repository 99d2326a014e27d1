// The complete reverse table of a module that writes CP949, and the direct index that
// ucs4_to_cp949_inc reads, both derived from the CP949 to Unicode pairs while this file compiles.
#include "encodings/cp949_pairs.h"

namespace {

constexpr Ucs4Index UCS4_INDEX = make_ucs4_index(CP949_PAIRS.pairs);

// The pairs swapped and ordered by value: the index read in the order of its values, which
// sorts them without a comparison.
struct ReversePairs {
    uint32_t pairs[UHANG_UNI_TBL_PAIRS][2];
};

consteval ReversePairs make_reverse_pairs() {
    ReversePairs r{};
    size_t n = 0;
    for (uint32_t value = 0; value < 0x10000; ++value) {
        const uint32_t code = UCS4_INDEX.cp949[value];
        if (code == 0) continue;
        r.pairs[n][0] = value;
        r.pairs[n][1] = code;
        ++n;
    }
    if (n != UHANG_UNI_TBL_PAIRS) cp949_table_is_malformed();
    return r;
}

constexpr ReversePairs REVERSE = make_reverse_pairs();

} // namespace

// {UCS-4 value, CP949 code}, strictly ascending by value. An array needs one initializer per
// element: the generated lists give one per place.
extern "C" ICV_EXPORT constexpr uint32_t uni_uhang_tbl[UHANG_UNI_TBL_PAIRS][2] = {
#define CP949_PLACE(i) {REVERSE.pairs[i][0], REVERSE.pairs[i][1]},
#include "encodings/cp949_each_place.inc"
#undef CP949_PLACE
};

const size_t uni_uhang_tbl_pairs = sizeof(uni_uhang_tbl) / sizeof(uni_uhang_tbl[0]);

constinit const Ucs4Index ucs4_direct_index = UCS4_INDEX;
const Ucs4Index *const cp949_reverse_index = &ucs4_direct_index;

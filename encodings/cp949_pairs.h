// The pairs of uhang_uni_tbl as a constant that the derivations made while the modules compile
// read: the direct indexes, the complete reverse table and the fast lane's tables.
#pragma once

#include "encodings/MS-CP949.h"

struct Cp949Pairs {
    uint32_t pairs[UHANG_UNI_TBL_PAIRS][2];
};

inline constexpr Cp949Pairs CP949_PAIRS = {{
#define CP949_PAIR(code, value) {code, value},
#include "encodings/cp949_pairs.inc"
#undef CP949_PAIR
}};

// The direct index of cp949_inc_to_ucs4, for derivations made at compile time.
inline constexpr Cp949Index CP949_INDEX = make_cp949_index(CP949_PAIRS.pairs);

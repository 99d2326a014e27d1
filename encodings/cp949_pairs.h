// The pairs of uhang_uni_tbl as a constant that the derivations made while the modules compile
// read: the direct indexes, the complete reverse table and the fast lane's tables.
#pragma once

#include "encodings/MS-CP949.h"

template <size_t N> struct Cp949PairList { uint32_t pairs[N][2]; };

// MS-CP949's pairs, and the two that CP949 adds, each strictly ascending by code.
inline constexpr Cp949PairList<MS_CP949_TABLE_PAIRS> MS_CP949_LIST = {{
#define CP949_PAIR(code, value) {code, value},
#include "encodings/cp949_pairs.inc"
#undef CP949_PAIR
}};
inline constexpr Cp949PairList<CP949_EURO_PAIRS> CP949_EURO_LIST = {{
#define CP949_PAIR(code, value) {code, value},
#include "encodings/cp949_euro_pairs.inc"
#undef CP949_PAIR
}};

// The pairs of both lists in one list, ascending by code. A code in both would be repeated, which
// make_cp949_index rejects.
template <size_t N, size_t M>
consteval Cp949PairList<N + M> merge_pairs(const Cp949PairList<N> &a, const Cp949PairList<M> &b) {
    Cp949PairList<N + M> merged{};
    size_t i = 0;
    size_t j = 0;
    for (auto &out : merged.pairs) {
        const bool from_a = j == M || (i < N && a.pairs[i][0] < b.pairs[j][0]);
        const uint32_t(&in)[2] = from_a ? a.pairs[i++] : b.pairs[j++];
        out[0] = in[0];
        out[1] = in[1];
    }
    return merged;
}

// The place of a code among the pairs of a list, which are ascending by code.
template <size_t N> consteval size_t place_in(const Cp949PairList<N> &list, uint32_t code) {
    size_t lo = 0;
    size_t hi = N;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        (code < list.pairs[mid][0] ? hi : lo) = mid;
    }
    return lo;
}

#if ICV_CP949_EURO
inline constexpr Cp949PairList<UHANG_UNI_TBL_PAIRS> CP949_PAIRS =
    merge_pairs(MS_CP949_LIST, CP949_EURO_LIST);
#else
inline constexpr const Cp949PairList<UHANG_UNI_TBL_PAIRS> &CP949_PAIRS = MS_CP949_LIST;
#endif

// The direct index of cp949_inc_to_ucs4, for derivations made at compile time.
inline constexpr Cp949Index CP949_INDEX = make_cp949_index(CP949_PAIRS.pairs);

// The CP949 code of every value of the BMP that the reader and the mapping give some one- or
// two-byte input, 0 for the others: ASCII as itself, and the pairs of the index (the user-defined
// rows among them), each swapped. NUL's code is 0. The derivations of what a writer of CP949
// gives each value read it.
struct Cp949CodeOfValue {
    uint16_t code[0x10000];
};

consteval Cp949CodeOfValue make_code_of_value(const Cp949Index &index) {
    Cp949CodeOfValue c{};
    for (uint32_t b = 1; b < 0x80; ++b)
        c.code[b] = static_cast<uint16_t>(b);
    for (uint32_t lead = 0x80; lead < 0x100; ++lead)
        for (uint32_t trail = 0; trail < 0x100; ++trail)
            if (const uint32_t value = cp949_pair_value(index, lead, trail))
                c.code[value] = static_cast<uint16_t>(lead << 8 | trail);
    return c;
}

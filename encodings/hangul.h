// Hangul composition by arithmetic: a leading consonant (L, U+1100..U+1112), a vowel (V,
// U+1161..U+1175) and an optional trailing consonant (T, U+11A8..U+11C2) of the conjoining jamo
// make the syllable U+AC00 + (L * 21 + V) * 28 + T. Canonically equivalent to the jamo, so a
// writer of the syllable has converted them, not substituted them.
#pragma once

#include <cstdint>

inline constexpr uint32_t HANGUL_L_FIRST = 0x1100, HANGUL_L_COUNT = 19;
inline constexpr uint32_t HANGUL_V_FIRST = 0x1161, HANGUL_V_COUNT = 21;
// U+11A7 is no consonant: T 0 is "no trailing consonant".
inline constexpr uint32_t HANGUL_T_BASE = 0x11A7, HANGUL_T_COUNT = 28;
inline constexpr uint32_t HANGUL_SYLLABLE_FIRST = 0xAC00;
inline constexpr uint32_t HANGUL_SYLLABLE_COUNT = HANGUL_L_COUNT * HANGUL_V_COUNT * HANGUL_T_COUNT;

constexpr bool hangul_is_l(uint32_t c) {
    return c - HANGUL_L_FIRST < HANGUL_L_COUNT;
}

// A syllable of L and V alone, which a T may still follow.
constexpr bool hangul_is_lv(uint32_t c) {
    return c - HANGUL_SYLLABLE_FIRST < HANGUL_SYLLABLE_COUNT &&
           (c - HANGUL_SYLLABLE_FIRST) % HANGUL_T_COUNT == 0;
}

// What `acc` (an L, or a syllable of L and V) and the next character compose to; 0 when they do
// not compose.
constexpr uint32_t hangul_compose(uint32_t acc, uint32_t next) {
    if (hangul_is_l(acc)) {
        const uint32_t v = next - HANGUL_V_FIRST;
        if (v >= HANGUL_V_COUNT) return 0;
        return HANGUL_SYLLABLE_FIRST +
               ((acc - HANGUL_L_FIRST) * HANGUL_V_COUNT + v) * HANGUL_T_COUNT;
    }
    const uint32_t t = next - HANGUL_T_BASE;
    if (!hangul_is_lv(acc) || t == 0 || t >= HANGUL_T_COUNT) return 0;
    return acc + t;
}

// Whether a sequence that has composed to `acc` may still take a further jamo: an L may take a
// V, a syllable of L and V a T.
constexpr bool hangul_may_extend(uint32_t acc) {
    return hangul_is_l(acc) || hangul_is_lv(acc);
}

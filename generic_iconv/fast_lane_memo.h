// What the fast lane has learnt about the characters of a pair of descriptors: kept for the
// process and shared by every conversion between the two, so that a short string, a call with
// little room and a large call all replay what any earlier call of the process converted.
#pragma once

#include "generic_iconv/generic_iconv.h"

#include <atomic>
#include <bit>
#include <cstdint>

// One learnt character: its output of one to three bytes, as the first two bytes (bits 0..15;
// the second is 0 for a single byte) and the last one (bits 16..23), so that any of them is
// written with two stores and no shift by its length; its number of output bytes in bits 24..30;
// and NUL_ENTRY, the sign bit, for the NUL character. 0 means nothing learnt yet.
typedef uint32_t MemoEntry;
inline constexpr uint32_t MEMO_OUT_MAX = 3;
inline constexpr MemoEntry NUL_ENTRY = 0x80000000u;

inline uint32_t memo_out_len(MemoEntry e) {
    return (e >> 24) & 0x7F;
}
inline bool memo_is_nul(MemoEntry e) {
    return (e & NUL_ENTRY) != 0;
}
inline MemoEntry make_memo_entry(const unsigned char *out, uint32_t len, bool nul) {
    MemoEntry e = (len << 24) | (nul ? NUL_ENTRY : 0);
    if (len == 0) return e;
    e |= MemoEntry{out[0]} | MemoEntry{out[len - 1]} << 16;
    if (len >= 2) e |= MemoEntry{out[1]} << 8;
    return e;
}

// The memo of one pair: characters of one input byte by that byte, characters of two by both,
// characters of three (UTF-8 as a source has many) by a hash of theirs. Entries are learnt one at
// a time, each on the first sight of its character; they are read and written only through
// relaxed atomic loads and stores, so the per-character path takes no lock. A single or pair
// entry never changes once set (a second writer stores the same value). Plain words, reached
// through std::atomic_ref, keep the static memos zero-filled without any code run at load,
// which would touch every page.
inline constexpr uint32_t TRIPLE_PLACES = 1u << 14;
inline constexpr uint32_t TRIPLE_WAYS = 4; // places of a set, 32 bytes: one cache line at most

struct alignas(64) LaneMemo {
    MemoEntry single[256];
    MemoEntry pair[256 * 256];
    // A place holds the three bytes it was learnt for (bits 0..23) beside their entry (bits
    // 32..63), in one word, so that a reader sees both or neither. The bytes choose a set of
    // four places by their hash; a character learnt when its set is full takes the place of
    // another, and a lookup that finds other bytes in all four misses.
    uint64_t triple[TRIPLE_PLACES];
    // Set once the bytes 0x01..0x7F have all been tried; ascii_same tells whether each of them
    // is a character of one byte that becomes the same byte.
    uint32_t ascii_tried;
    uint32_t ascii_same;
};

inline MemoEntry memo_load(const MemoEntry &slot) {
    return std::atomic_ref<MemoEntry>(const_cast<MemoEntry &>(slot))
        .load(std::memory_order_relaxed);
}
inline void memo_store(MemoEntry &slot, MemoEntry e) {
    std::atomic_ref<MemoEntry>(slot).store(e, std::memory_order_relaxed);
}
static_assert(std::atomic_ref<MemoEntry>::is_always_lock_free);
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free);

inline uint32_t triple_key(const unsigned char *in) {
    return uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
}
// The set of three bytes: the low six bits of the last two, so that the three-byte UTF-8 forms
// of 4,096 consecutive code points (a block of Hangul syllables, say) fall into 4,096
// different sets, and the 11,172 syllables three to a set at most. Any three bytes may be
// kept; this only decides which of them share a set.
inline constexpr uint32_t TRIPLE_SETS = TRIPLE_PLACES / TRIPLE_WAYS;
static_assert(TRIPLE_SETS == 1u << 12);
inline uint64_t *triple_set(LaneMemo &memo, uint32_t key) {
    const uint32_t set = (key >> 8 & 0x3F) << 6 | (key & 0x3F);
    return &memo.triple[set * TRIPLE_WAYS];
}
inline MemoEntry triple_load(const LaneMemo &memo, uint32_t key) {
    uint64_t *set = triple_set(const_cast<LaneMemo &>(memo), key);
    for (uint32_t way = 0; way < TRIPLE_WAYS; ++way) {
        const uint64_t w = std::atomic_ref<uint64_t>(set[way]).load(std::memory_order_relaxed);
        if (static_cast<uint32_t>(w) == key && w != 0) return static_cast<MemoEntry>(w >> 32);
    }
    return 0;
}
// Into a free place of the set, else over the place that the bytes themselves pick.
inline void triple_store(LaneMemo &memo, uint32_t key, MemoEntry e) {
    uint64_t *set = triple_set(memo, key);
    uint32_t at = (key >> 16) % TRIPLE_WAYS; // the first byte: the set holds the others alike
    for (uint32_t way = 0; way < TRIPLE_WAYS; ++way)
        if (std::atomic_ref<uint64_t>(set[way]).load(std::memory_order_relaxed) == 0) {
            at = way;
            break;
        }
    std::atomic_ref<uint64_t>(set[at]).store(uint64_t{e} << 32 | key, std::memory_order_relaxed);
}

// The whole memory the memos may take in a process: a few pairs, each memo of a fixed size
// (385 KiB: 1 KiB of single entries, 256 KiB of pair entries, 128 KiB of triple places), zero
// pages until entries in them are learnt.
inline constexpr uint32_t LANE_MEMO_PAIRS = 4;
inline constexpr uint32_t LANE_MEMO_BYTES = sizeof(LaneMemo);

// The memo of the conversion's descriptor pair, claimed on the first call between them; null
// when every place is taken by other pairs (the lane then works without one).
LaneMemo *lane_memo_for(const iconv_state *st);

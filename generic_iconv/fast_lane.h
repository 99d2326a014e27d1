// The conversion loop's fast lane: the common character, one that decodes without error into a
// code with one UCS-4 unit that the target maps to one code and writes, converted with as little
// work as the conversion allows.
#pragma once

#include "generic_iconv/convert_loop.h"
#include "generic_iconv/generic_iconv.h"

// A cache of characters converted in one call, keyed by their bytes.
struct CachedChar {
    uint16_t key; // the character's first two input bytes
    uint8_t in_len;
    uint8_t out_len; // 0: empty slot
    unsigned char out[4];
};

// Room for the cache of a large call, on its stack: 2048 slots (16 KiB), enough for the
// characters that a text repeats most. It is kept this small so that a call fits on the small
// stacks of thread pools: a conversion call uses at most about 20 KiB of stack in all (this
// cache, the loop's per-character scratch and the operations it calls), whatever its size.
struct FastLaneCache {
    static constexpr uint32_t SLOTS = 1u << 11;
    CachedChar slots[SLOTS];
};

// What the lane has learnt during one conversion call. It lives on the stack of the call and
// starts empty with every call, so nothing outlives the call that made it.
struct FastLane {
    bool usable = false;             // the conversion qualifies for the lane at all
    bool ascii_all = false;          // every byte 0x01..0x7F is known to convert to itself
    CachedChar *cache = nullptr;     // null without a cache
    uint32_t cache_mask = 0;         // slots in use, less one
    uint64_t ascii_same[2] = {0, 0}; // bit b: the byte b converts to itself
};

// Whether a call at this cursor is large enough to repay learning the ASCII range and emptying
// a cache.
bool fast_lane_large_call(const Cursor &c);

// Prepares the lane for a call at this cursor: decides whether the conversion qualifies and,
// given room for a cache (large calls), learns the ASCII bytes up front and empties the cache.
void fast_lane_begin(iconv_state *st, const Cursor &c, FastLane &lane, FastLaneCache *room);

// Converts characters at the cursor until one needs the general loop (a NUL, an error, a code
// that maps to several units or codes, or too little room), which is left unconsumed with
// _errno at 0.
void fast_lane_run(iconv_state *st, Cursor &c, FastLane &lane);

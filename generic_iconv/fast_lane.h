// The conversion loop's fast lane: the common character, one that decodes without error into a
// code with one UCS-4 unit that the target maps to one code and writes, converted with as little
// work as the conversion allows, and replayed from the process's memo of the descriptor pair
// once any conversion of the process has converted it.
#pragma once

#include "generic_iconv/convert_loop.h"
#include "generic_iconv/fast_lane_memo.h"
#include "generic_iconv/generic_iconv.h"

// The lane as one call sees it.
struct FastLane {
    bool usable = false;      // the conversion qualifies for the lane at all
    LaneMemo *memo = nullptr; // null when the process has no room for the pair's memo
    bool nul_dropped = false; // a one-shot conversion with NUL_IGNORE: a NUL writes nothing
    bool nul_written = false; // not a one-shot conversion: a NUL writes its own output
};

// Prepares the lane for a call: decides whether the conversion qualifies and finds the pair's
// memo.
void fast_lane_begin(iconv_state *st, FastLane &lane);

enum class LaneStop {
    handed_back, // the next character needs the general loop, or input or room ran out
    no_room      // the next character is known and its output does not fit: E2BIG
};

// Converts characters at the cursor until one needs the general loop (a NUL that ends a
// one-shot conversion, an error, a code that maps to several units or codes, a character that
// does not fit), which is left unconsumed with _errno at 0.
LaneStop fast_lane_run(iconv_state *st, Cursor &c, const FastLane &lane);

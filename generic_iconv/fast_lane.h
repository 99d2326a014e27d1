// The conversion loop's fast lane: the common characters of the module's pair, those that read,
// map and write one to one without an error, converted from constant tables that the pair file
// binds. The pair makes them from the encodings' own tables and operations while it compiles:
// each entry is what the general path gives its character, and a test compares the two for
// every entry. The lane keeps nothing of its own; it reads the state record and its tables.
//
// The lane is taken for a conversion call only when
//   - its descriptors are the two that the pair binds (the very records: copies of them, which
//     the tests use to take the general path, are other encodings to the lane);
//   - neither side can take checkpoints (no save_state or restore_state) and the target writes
//     no closing bytes;
//   - there is no compose table, no direct converter (inc_to_inc), no wide-character side, no
//     from-hex flag, no hex form pending and no saved bytes.
// Within such a call it converts a character when the pair's table knows it: a NUL only where
// it writes its own output (outside a one-shot conversion) or is dropped (a one-shot conversion
// with NUL_IGNORE). Anything else (an error, a NUL that ends a one-shot conversion, a character
// the table does not know, one cut by the end of the input) it hands back unconsumed to the
// general path, and a known character whose output does not fit ends the call with E2BIG, as
// the output stage would.
#pragma once

#include "generic_iconv/convert_loop.h"
#include "generic_iconv/generic_iconv.h"

#include <bit>
#include <cstdint>
#include <cstring>

// A character's output, as the pair's table holds it: the first two bytes in bits 0..15 (the
// second is 0 for a single byte) and the last one in bits 16..23, so that any of them is written
// with two stores; their number, 1 to LANE_OUT_MAX, in bits 24..30; LANE_NUL for the NUL
// character. 0: the lane hands the character back.
typedef uint32_t LaneOut;
inline constexpr uint32_t LANE_OUT_MAX = 3;
inline constexpr LaneOut LANE_NUL = 0x80000000u;

// The entry of an output of len bytes; 0 (hand back) for an output that the lane cannot hold.
constexpr LaneOut make_lane_out(const unsigned char *bytes, uint32_t len, bool nul) {
    if (len == 0 || len > LANE_OUT_MAX) return 0;
    LaneOut e = len << 24 | LaneOut{bytes[0]} | LaneOut{bytes[len - 1]} << 16;
    if (len >= 2) e |= LaneOut{bytes[1]} << 8;
    return nul ? e | LANE_NUL : e;
}

constexpr uint32_t lane_out_len(LaneOut e) {
    return e >> 24 & 0x7F;
}

// What the pair's table says of the character at the input: its number of input bytes and its
// output (0: hand it back).
struct LaneChar {
    uint32_t in_len;
    LaneOut out;
};

enum class LaneStop {
    handed_back, // the next character needs the general loop, or input or room ran out
    no_room      // the next character is known and its output does not fit: E2BIG
};

struct FastLane;
typedef LaneStop (*lane_run_fn)(iconv_state *st, Cursor &c, const FastLane &lane);

// The lane as one call sees it.
struct FastLane {
    bool usable = false;       // the conversion takes the lane
    lane_run_fn run = nullptr; // the pair's loop
    bool nul_dropped = false;  // a one-shot conversion with NUL_IGNORE: a NUL writes nothing
    bool nul_written = false;  // not a one-shot conversion: a NUL writes its own output
};

// What a pair file binds: the lane of the conversions from `from` to `to`, a loop over the
// pair's tables (lane_run below).
struct FastLanePair {
    const encoding_desc *from;
    const encoding_desc *to;
    lane_run_fn run;
};

// Defined by the module's pair file.
extern const FastLanePair pair_fast_lane;

// Decides whether the conversion takes the lane in this call.
void fast_lane_begin(iconv_state *st, FastLane &lane);

// Converts characters at the cursor until one needs the general loop, which is left unconsumed.
inline LaneStop fast_lane_run(iconv_state *st, Cursor &c, const FastLane &lane) {
    return lane.run(st, c, lane);
}

// Writes the n bytes of e at out; with wide, in one four-byte store, whose bytes past the n are
// written over by the next character.
inline void lane_write(unsigned char *out, LaneOut e, uint32_t n, bool wide) {
    if (wide && std::endian::native == std::endian::little) {
        std::memcpy(out, &e, 4);
        return;
    }
    if (n >= 2) {
        out[0] = static_cast<unsigned char>(e);
        out[1] = static_cast<unsigned char>(e >> 8);
    }
    if (n >= 1) out[n - 1] = static_cast<unsigned char>(e >> 16);
}

// The lane's loop, for a pair whose Find::at(in, end) tells what its table holds for the
// character at in (in < end). Each character is found once, before the one ahead of it is
// written: a character that the next one writes over may be written in one wide store.
template <class Find> LaneStop lane_run(iconv_state *, Cursor &c, const FastLane &lane) {
    const unsigned char *in = reinterpret_cast<const unsigned char *>(c.in);
    const unsigned char *const in_end = in + c.in_left;
    unsigned char *out = reinterpret_cast<unsigned char *>(c.out);
    unsigned char *const out_end = out + c.out_left;
    // Where a NUL writes its own output, it is a character like any other.
    const LaneOut nul_mask = lane.nul_written ? ~LANE_NUL : ~LaneOut{0};
    auto find = [&](const unsigned char *at) {
        const LaneChar ch = at < in_end ? Find::at(at, in_end) : LaneChar{0, 0};
        return LaneChar{ch.in_len, ch.out & nul_mask};
    };
    // The bytes that a character writes; a NUL that is neither written nor dropped is handed
    // back, like a character that the table does not know.
    auto written = [&](LaneOut e) { return (e & LANE_NUL) ? 0 : lane_out_len(e); };
    auto known = [&](LaneOut e) { return e != 0 && (!(e & LANE_NUL) || lane.nul_dropped); };

    LaneStop stop = LaneStop::handed_back;
    for (LaneChar ch = find(in); out < out_end && known(ch.out);) {
        const uint32_t n = written(ch.out);
        const auto room = static_cast<uint32_t>(out_end - out);
        if (n > room) {
            stop = LaneStop::no_room;
            break;
        }
        const LaneChar next = find(in + ch.in_len);
        const uint32_t both = n + written(next.out);
        lane_write(out, ch.out, n, known(next.out) && both >= 4 && both <= room);
        in += ch.in_len;
        out += n;
        ch = next;
    }
    c.in = const_cast<char *>(reinterpret_cast<const char *>(in));
    c.in_left = static_cast<uint32_t>(in_end - in);
    c.out = reinterpret_cast<char *>(out);
    c.out_left = static_cast<uint32_t>(out_end - out);
    return stop;
}

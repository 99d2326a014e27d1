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
//   - there is no compose table, no direct converter (inc_to_inc), no wide-character side and no
//     from-hex flag;
// and it runs only while no code is pending and no bytes are saved (a code held from the last
// call goes out first; fast_lane_free).
// Within such a call it converts a character when the pair's table knows it: a NUL only where
// it writes its own output (outside a one-shot conversion) or is dropped (a one-shot conversion
// with NUL_IGNORE). Anything else (an error, a NUL that ends a one-shot conversion, a character
// the table does not know, one cut by the end of the input) it hands back unconsumed to the
// general path, and a known character whose output does not fit ends the call with E2BIG, as
// the output stage would.
#pragma once

#include "generic_iconv/convert_loop.h"
#include "generic_iconv/generic_iconv.h"
#include "generic_iconv/pair_composer.h"

#include <bit>
#include <cstddef>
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
    // The pair's composition on input, or null. The lane's table composes only what it sees
    // whole, and hands back what the input may cut (fast_lane_tests compare the paths).
    const PairComposer *composer;
};

// Defined by the module's pair file.
extern const FastLanePair pair_fast_lane;

// Decides whether the conversion takes the lane in this call.
void fast_lane_begin(iconv_state *st, FastLane &lane);

// Whether nothing that the general path holds must go out first.
inline bool fast_lane_free(const iconv_state *st) {
    return st->hex_buf_len == 0 && st->comp_buf_len == 0 && st->saved_len == 0;
}

// Converts characters at the cursor until one needs the general loop, which is left unconsumed.
inline LaneStop fast_lane_run(iconv_state *st, Cursor &c, const FastLane &lane) {
    return lane.run(st, c, lane);
}

// The lane's positions during one call, in locals: the output bytes are written through a char
// pointer, which may alias anything and would otherwise force all of it back to memory.
struct LanePos {
    const unsigned char *in;
    const unsigned char *in_end;
    unsigned char *out;
    unsigned char *out_end;
};

// A character that is written like any other: known, and not a NUL with rules of its own.
constexpr bool lane_plain(LaneOut e) {
    return static_cast<int32_t>(e) > 0;
}

// Writes the first two bytes of e and then its last one: exactly its n bytes when n is 2 or 3;
// when n is 1, a 0 after it as well, which the next character writes over.
inline void lane_write_over(unsigned char *out, LaneOut e, uint32_t n) {
    const auto first = static_cast<uint16_t>(
        std::endian::native == std::endian::little ? e : (e & 0xFF) << 8 | (e >> 8 & 0xFF));
    std::memcpy(out, &first, 2);
    out[n - 1] = static_cast<unsigned char>(e >> 16);
}

// Whether every byte 0x01..0x7F, whose entries come first in a pair's table, is a character that
// writes itself, for Find::ASCII_COPIES.
template <size_t N> constexpr bool lane_copies_ascii(const LaneOut (&single)[N]) {
    for (uint32_t b = 1; b < 0x80; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        if (single[b] != make_lane_out(&byte, 1, false)) return false;
    }
    return true;
}

// Whether a NUL entry writes the byte 0, for Find::NUL_COPIES.
constexpr bool lane_copies_nul(LaneOut nul) {
    const unsigned char zero = 0;
    return nul == make_lane_out(&zero, 1, true);
}

// Writes exactly the n bytes of e (none for a dropped NUL).
inline void lane_write(unsigned char *out, LaneOut e, uint32_t n) {
    if (n >= 2) lane_write_over(out, e, n);
    if (n == 1) out[0] = static_cast<unsigned char>(e >> 16);
}

// Whether the words hold bytes below 0x80 only, none of them 0 unless nul. A byte of 0 shows as
// a high bit of w - LOW where w has none (a byte of 0x80 or more fails the test anyway).
inline bool lane_ascii_words(const uint64_t *w, size_t count, bool nul) {
    constexpr uint64_t HIGH = 0x8080808080808080u;
    constexpr uint64_t LOW = 0x0101010101010101u;
    uint64_t bits = 0;
    for (size_t i = 0; i < count; ++i)
        bits |= w[i] | (nul ? 0 : (w[i] - LOW) & ~w[i]);
    return (bits & HIGH) == 0;
}

// Copies the N words at p.in when they fit and hold bytes below 0x80 only (NUL among them only
// with nul); false when they do not.
template <size_t N> inline bool lane_copy_words(LanePos &p, bool nul) {
    constexpr size_t BYTES = N * sizeof(uint64_t);
    if (p.in_end - p.in < static_cast<ptrdiff_t>(BYTES) ||
        p.out_end - p.out < static_cast<ptrdiff_t>(BYTES))
        return false;
    uint64_t w[N];
    std::memcpy(w, p.in, BYTES);
    if (!lane_ascii_words(w, N, nul)) return false;
    std::memcpy(p.out, w, BYTES);
    p.in += BYTES;
    p.out += BYTES;
    return true;
}

// Copies the bytes below 0x80 at p.in, in blocks while they last and fit; the rest goes by
// characters. Eight bytes decide whether it is a run at all.
inline void lane_copy_ascii(LanePos &p, bool nul) {
    if (!lane_copy_words<1>(p, nul)) return;
    while (lane_copy_words<4>(p, nul)) {
    }
    while (lane_copy_words<1>(p, nul)) {
    }
}

// Writes the n bytes of e, followed by a character of next_n bytes that writes over what it
// leaves past them: one four-byte store when the two have four bytes or more, else one of two
// (a 0 after a single byte; two bytes need no more).
inline void lane_write_followed(unsigned char *out, LaneOut e, uint32_t n, uint32_t next_n) {
    if (std::endian::native == std::endian::big) return lane_write(out, e, n);
    if (n + next_n >= 4)
        std::memcpy(out, &e, 4);
    else
        std::memcpy(out, &e, 2);
}

// The character at `at`, far from the end of the input: at least one byte more than the longest
// character is there, so that Find may read its form in one word. The middle's characters all
// are (its count of the characters in hand allows MAX_IN bytes for each and keeps three or more).
template <class Find> LaneChar lane_at_far(const unsigned char *at) {
    return Find::at(at, at + Find::MAX_IN + 1);
}

// A run of characters of one shape (Hangul: two bytes in and three out, or three in and two
// out), from cur, whose next character has its shape: with fixed steps, no position waits for
// the table. Writes them while the next has the shape too, within the k that fit, and returns
// with cur the last, not yet written, and next the one after it.
template <class Find>
void lane_run_shape(const unsigned char *&in, unsigned char *&out, LaneChar &cur, LaneChar &next,
                    size_t &k) {
    const uint32_t in_step = cur.in_len;
    const uint32_t out_step = lane_out_len(cur.out);
    const LaneOut shape = cur.out & 0xFF000000u; // the length, and no NUL mark
    for (; k > 3 && next.in_len == in_step && (next.out & 0xFF000000u) == shape; --k) {
        lane_write_followed(out, cur.out, out_step, out_step);
        in += in_step;
        out += out_step;
        cur = next;
        const unsigned char *at = in + in_step;
        next = lane_at_far<Find>(at);
    }
}

// A run of characters of one shape with a character of one byte that writes one between each
// two (syllables in turn with letters, or with spaces), from cur, whose next character is such
// a byte: with fixed steps, as lane_run_shape. Returns with cur the last of the shape, not yet
// written, and next the one after it.
template <class Find>
void lane_run_gapped(const unsigned char *&in_at, unsigned char *&out_at, LaneChar &cur_at,
                     LaneChar &next_at, size_t &k_at) {
    // In locals, which no store through a char pointer can reach.
    const unsigned char *in = in_at;
    unsigned char *out = out_at;
    LaneChar cur = cur_at;
    LaneChar next = next_at;
    size_t k = k_at;
    const uint32_t in_step = cur.in_len;
    const uint32_t out_step = lane_out_len(cur.out);
    const LaneOut shape = cur.out & 0xFF000000u; // the length, and no NUL mark
    for (; k > 4 && next.in_len == 1 && (next.out & 0xFF000000u) == 1u << 24; k -= 2) {
        const unsigned char *at = in + in_step + 1;
        const LaneChar far = lane_at_far<Find>(at);
        if (far.in_len != in_step || (far.out & 0xFF000000u) != shape) break;
        lane_write_followed(out, cur.out, out_step, 1);
        out[out_step] = static_cast<unsigned char>(next.out);
        in = at;
        out += out_step + 1;
        cur = far;
        next = lane_at_far<Find>(in + in_step);
    }
    in_at = in;
    out_at = out;
    cur_at = cur;
    next_at = next;
    k_at = k;
}

// Copies the run of ASCII at in, if there is one, and finds the character after it; false when
// there was none.
template <class Find>
bool lane_copy_ascii_run(const unsigned char *&in, unsigned char *&out, const LanePos &ends,
                         LaneChar &cur, bool nul) {
    LanePos run{in, ends.in_end, out, ends.out_end};
    lane_copy_ascii(run, nul);
    if (run.in == in) return false;
    in = run.in;
    out = run.out;
    cur = in < ends.in_end ? Find::at(in, ends.in_end) : LaneChar{0, 0};
    return true;
}

// Characters far enough from both ends that no end needs a look: each is found before the one
// ahead of it is written, and is written only when that next one is plain too (no NUL, which
// lane_run deals with), so that its successor (here or in lane_run) writes over what it leaves
// past its bytes. Returns with ch not yet written. The positions are kept in locals: the output
// bytes are written through a char pointer, which may alias anything, and would otherwise send
// them back to memory after every store.
template <class Find> void lane_run_middle(LanePos &p, LaneChar &ch, bool nul) {
    const unsigned char *in = p.in;
    unsigned char *out = p.out;
    const unsigned char *const in_end = p.in_end;
    unsigned char *const out_end = p.out_end;
    LaneChar cur = ch; // plain
    auto room_for = [&] {
        const auto in_n = static_cast<size_t>(in_end - in) / Find::MAX_IN;
        const auto out_n = static_cast<size_t>(out_end - out) / LANE_OUT_MAX;
        return in_n < out_n ? in_n : out_n;
    };
    for (size_t k = room_for(); k > 2; --k) {
        // The next character lies whole before in_end, and a byte more: the end given here
        // spares Find its look.
        LaneChar next = lane_at_far<Find>(in + cur.in_len);
        // A run of ASCII (Latin text) goes in blocks; Korean text mostly has single spaces and
        // signs between its words, which the look at the next character keeps from a block's
        // cost.
        if (Find::ASCII_COPIES && cur.in_len + next.in_len == 2 &&
            lane_copy_ascii_run<Find>(in, out, p, cur, nul)) {
            if (!lane_plain(cur.out)) break;
            k = room_for() + 1; // the loop's step takes the one back
            continue;
        }
        if (next.in_len == cur.in_len)
            lane_run_shape<Find>(in, out, cur, next, k);
        else if (next.in_len == 1)
            lane_run_gapped<Find>(in, out, cur, next, k);
        if (!lane_plain(next.out)) break;
        const uint32_t n = lane_out_len(cur.out);
        lane_write_followed(out, cur.out, n, lane_out_len(next.out));
        in += cur.in_len;
        out += n;
        cur = next;
    }
    p.in = in;
    p.out = out;
    ch = cur;
}

// The character at `at` as the call sees it: nothing past the end, and a NUL that writes its own
// output unmarked (nul_mask), a character like any other.
template <class Find>
LaneChar lane_find(const unsigned char *at, const unsigned char *end, LaneOut nul_mask) {
    const LaneChar ch = at < end ? Find::at(at, end) : LaneChar{0, 0};
    return {ch.in_len, ch.out & nul_mask};
}

// A character that Find::at does not know, looked at again for one of more bytes than MAX_IN
// (decomposed Hangul, composed whole), with the whole input in view: the middle shows MAX_IN
// bytes only, so such characters go by this one at a time. ch itself when there is none.
template <class Find>
LaneChar lane_find_longer(const unsigned char *at, const unsigned char *end, LaneChar ch) {
    const LaneChar longer = Find::longer_at(at, end);
    return longer.out != 0 ? longer : ch;
}

// Whether the lane converts a character: known to the table, and a NUL only where it is dropped
// (a NUL that is neither written nor dropped ends a one-shot conversion).
constexpr bool lane_known(LaneOut e, bool nul_dropped) {
    return e != 0 && (!(e & LANE_NUL) || nul_dropped);
}

// The lane's loop, for a pair whose Find::at(in, end) tells what its table holds for the
// character at in (in < end), Find::MAX_IN being the most input bytes of such a character,
// Find::longer_at(in, end) what it holds for a longer one (out 0: none), and
// Find::ASCII_COPIES and Find::NUL_COPIES whether every byte 0x01..0x7F, and NUL, is a character
// that writes itself. Each character is found once, written once or handed back.
template <class Find> LaneStop lane_run(iconv_state *, Cursor &c, const FastLane &lane) {
    LanePos p{reinterpret_cast<const unsigned char *>(c.in),
              reinterpret_cast<const unsigned char *>(c.in) + c.in_left,
              reinterpret_cast<unsigned char *>(c.out),
              reinterpret_cast<unsigned char *>(c.out) + c.out_left};
    const LaneOut nul_mask = lane.nul_written ? ~LANE_NUL : ~LaneOut{0};
    const bool nul_copies = Find::NUL_COPIES && lane.nul_written;

    LaneStop stop = LaneStop::handed_back;
    LaneChar ch = lane_find<Find>(p.in, p.in_end, nul_mask);
    if (ch.out == 0 && p.in < p.in_end) ch = lane_find_longer<Find>(p.in, p.in_end, ch);
    while (p.out < p.out_end && lane_known(ch.out, lane.nul_dropped)) {
        // Near the ends (the last few characters of a call, or of one with little room) the
        // middle, which keeps three characters in hand, has nothing to do and is skipped; so it
        // is for a character longer than the middle reads (a syllable composed from its jamo).
        if (lane_plain(ch.out) && ch.in_len <= Find::MAX_IN &&
            p.out_end - p.out > 3 * LANE_OUT_MAX &&
            p.in_end - p.in >= static_cast<ptrdiff_t>(3 * Find::MAX_IN)) {
            lane_run_middle<Find>(p, ch, nul_copies);
            if (ch.out == 0 && p.in < p.in_end) ch = lane_find_longer<Find>(p.in, p.in_end, ch);
        }
        ch.out &= nul_mask;
        // With the room used up the general loop takes no character, a dropped NUL included.
        if (p.out == p.out_end || !lane_known(ch.out, lane.nul_dropped)) break;
        const uint32_t n = (ch.out & LANE_NUL) ? 0 : lane_out_len(ch.out); // a dropped NUL: 0
        if (n > static_cast<size_t>(p.out_end - p.out)) {
            stop = LaneStop::no_room;
            break;
        }
        lane_write(p.out, ch.out, n);
        p.in += ch.in_len;
        p.out += n;
        ch = lane_find<Find>(p.in, p.in_end, nul_mask);
        if (ch.out == 0 && p.in < p.in_end) ch = lane_find_longer<Find>(p.in, p.in_end, ch);
    }
    c.in = const_cast<char *>(reinterpret_cast<const char *>(p.in));
    c.in_left = static_cast<uint32_t>(p.in_end - p.in);
    c.out = reinterpret_cast<char *>(p.out);
    c.out_left = static_cast<uint32_t>(p.out_end - p.out);
    return stop;
}

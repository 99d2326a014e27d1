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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A character's output, as the pair's table holds it: the first two bytes in bits 0..15 (the
// second is 0 for a single byte) and the last one in bits 16..23, so that any of them is written
// with two stores, and all of them, in order from bit 0, with one four-byte store on a
// little-endian target (with spare bytes after them); their number, 1 to LANE_OUT_MAX, in bits
// 24..30; LANE_NUL for the NUL character. 0: the lane hands the character back.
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

// The parts of lane_run's loop, but for the blocks: always inlined into it, as they share its
// positions and hand by reference, which stay in registers only so (called on their own, calls
// with little room, 64 bytes, paid a third for it).
#define LANE_INLINE [[gnu::always_inline]] inline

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

// Writes exactly the n bytes of e (none for a dropped NUL): the first two, then the last one.
inline void lane_write(unsigned char *out, LaneOut e, uint32_t n) {
    if (n >= 2) {
        const auto first = static_cast<uint16_t>(
            std::endian::native == std::endian::little ? e : (e & 0xFF) << 8 | (e >> 8 & 0xFF));
        std::memcpy(out, &first, 2);
    }
    if (n >= 1) out[n - 1] = static_cast<unsigned char>(e >> 16);
}

// A byte b that a run of ASCII copies is below 0x80, and not 0 unless NUL copies itself too
// (nul_bits 0): b | (b - 1) has the high bit set for 0 and for 0x80 and more. In a word of such
// bytes, w - LOW borrows only from a byte of 0, which has set its own high bit already.
template <class T> constexpr T lane_not_ascii(T w, T low, T nul_bits) {
    return w | ((w - low) & nul_bits);
}

// Whether the word at in holds bytes that a run of ASCII copies.
inline bool lane_ascii_word(const unsigned char *in, bool nul) {
    constexpr uint64_t LOW = 0x0101010101010101u;
    uint64_t w;
    std::memcpy(&w, in, sizeof w);
    return (lane_not_ascii<uint64_t>(w, LOW, nul ? 0 : ~uint64_t{0}) & (LOW << 7)) == 0;
}

// Whether the N bytes at in are bytes that a run of ASCII copies: one word, or blocks of 16
// with SSE2, which every x86-64 processor has (the compiler's own vectorising of the loop over
// bytes below ends in a longer reduction, a twentieth slower on pure ASCII), or that loop.
template <size_t N> inline bool lane_ascii_block(const unsigned char *in, bool nul) {
    if constexpr (N == sizeof(uint64_t)) {
        return lane_ascii_word(in, nul);
    } else {
#if defined(__SSE2__)
        static_assert(N % 16 == 0);
        const __m128i zero = _mm_setzero_si128();
        const __m128i nul_bits = nul ? zero : _mm_set1_epi8(-1);
        __m128i bits = zero;
        for (size_t i = 0; i < N; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            bits = _mm_or_si128(bits,
                                _mm_or_si128(b, _mm_and_si128(_mm_cmpeq_epi8(b, zero), nul_bits)));
        }
        return _mm_movemask_epi8(bits) == 0; // no byte with its high bit set
#else
        const unsigned char nul_bits = nul ? 0 : 0xFF;
        unsigned char bits = 0;
        for (size_t i = 0; i < N; ++i)
            bits |= lane_not_ascii<unsigned char>(in[i], 1, nul_bits);
        return bits < 0x80;
#endif
    }
}

// Copies blocks of N bytes below 0x80 at p.in (NUL among them only with nul) while they fit.
template <size_t N> inline void lane_copy_blocks(LanePos &p, bool nul) {
    const ptrdiff_t in_left = p.in_end - p.in;
    const ptrdiff_t out_left = p.out_end - p.out;
    for (ptrdiff_t k = (in_left < out_left ? in_left : out_left) / static_cast<ptrdiff_t>(N);
         k > 0 && lane_ascii_block<N>(p.in, nul); --k) {
        std::memcpy(p.out, p.in, N);
        p.in += N;
        p.out += N;
    }
}

// A run of ASCII (Latin text) is looked for where a character of one byte joins another in
// hand, in the word from the second, and copied in blocks while its bytes last. Korean text
// mostly has single spaces and signs between its words, and single letters between syllables,
// which the look would only slow.
inline constexpr size_t LANE_PEEK = sizeof(uint64_t);

inline void lane_copy_ascii(LanePos &p, bool nul) {
    lane_copy_blocks<64>(p, nul);
    lane_copy_blocks<LANE_PEEK>(p, nul);
}

// The character at `at`, far from the end of the input: at least one byte more than the longest
// character is there, so that Find may read its form in one word.
template <class Find> LaneChar lane_at_far(const unsigned char *at) {
    return Find::at(at, at + Find::MAX_IN + 1);
}

// Writes the n bytes of e, and up to 4 - n bytes past them that the next characters write over:
// one store.
inline void lane_write_wide(unsigned char *out, LaneOut e, uint32_t n) {
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(out, &e, 4);
    else
        lane_write(out, e, n);
}

// The character at `at` as the call sees it: nothing past the end, and a NUL that writes its own
// output unmarked (nul_mask), a character like any other.
template <class Find>
LaneChar lane_find(const unsigned char *at, const unsigned char *end, LaneOut nul_mask) {
    const LaneChar ch = at < end ? Find::at(at, end) : LaneChar{0, 0};
    return {ch.in_len, ch.out & nul_mask};
}

// Writes a character exactly, and returns the place after it.
inline unsigned char *lane_put(unsigned char *out, LaneOut e) {
    const uint32_t n = lane_out_len(e);
    lane_write(out, e, n);
    return out + n;
}

// The characters of a block of LANE_BLOCK bytes that begins with one, as Find::block_at tells
// them: bit i of starts set where byte i begins one, and the bytes to the next block (its last
// character may end past it).
inline constexpr size_t LANE_BLOCK = 64;
struct LaneBlock {
    uint64_t starts;
    size_t len;
};

// The characters in hand of lane_run_middle: found and plain, not yet written.
struct LaneHand {
    LaneChar c0, c1, c2;
};

// The length of a plain character's output.
constexpr uint32_t lane_plain_len(LaneOut e) {
    return e >> 24;
}

// Whether the characters of a block repeat in a cycle of two or three bytes (a run of pairs, or
// letters alternating with pairs), which the processor predicts character by character: steps
// one character after the other, with their branch on its kind, take such a block faster than
// the starts, which pay where text mixes the kinds at random.
constexpr bool lane_cycles_by(uint64_t starts, unsigned bytes) {
    return ((starts ^ (starts >> bytes)) & (~uint64_t{0} >> bytes)) == 0;
}

constexpr bool lane_cyclic(uint64_t starts) {
    return lane_cycles_by(starts, 2) || lane_cycles_by(starts, 3);
}

// The outputs of the characters in hand, while blocks go: as each character joins, the first is
// written with one store, whose spare bytes the three after it write over.
struct LaneHeld {
    LaneOut h0, h1, h2;

    unsigned char *pass_on(unsigned char *out, LaneOut e) {
        const uint32_t n = lane_plain_len(h0);
        lane_write_wide(out, h0, n);
        h0 = h1;
        h1 = h2;
        h2 = e;
        return out + n;
    }
};

// The characters of block b at q, each found at its place among the block's starts by the key of
// its entry, which Find has made for every byte of the block at once: no step waits for the
// length of the one before, and none branches on its kind. Returns where the first that is not
// plain begins, null when all are plain.
template <class Find>
LANE_INLINE const unsigned char *lane_block_by_starts(const unsigned char *q, uint64_t starts,
                                                      const uint16_t *keys, unsigned char *&out,
                                                      LaneHeld &held) {
    for (; starts != 0; starts &= starts - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(starts));
        const LaneOut e = Find::keyed(keys[i]);
        if (!lane_plain(e)) return q + i;
        out = held.pass_on(out, e);
    }
    return nullptr;
}

// Characters from q, one after the other, to the first that ends at end or past it; returns where
// the next begins (before end: it is not plain).
template <class Find>
LANE_INLINE const unsigned char *lane_by_steps(const unsigned char *q, const unsigned char *end,
                                               unsigned char *&out, LaneHeld &held) {
    while (q < end) {
        const LaneChar ch = lane_at_far<Find>(q);
        if (!lane_plain(ch.out)) break;
        out = held.pass_on(out, ch.out);
        q += ch.in_len;
    }
    return q;
}

// The bytes that go by steps once a block is cyclic, before blocks are looked at again: a cycle
// mostly goes on for a while.
inline constexpr ptrdiff_t LANE_CYCLE_BYTES = 16 * LANE_BLOCK;

// Where blocks stopped, and the hand then.
struct LaneBlocksEnd {
    const unsigned char *q;
    unsigned char *out;
    LaneHeld held;
};

template <class Find> constexpr ptrdiff_t LANE_IN_NEEDED = LANE_BLOCK + Find::MAX_IN - 1;
inline constexpr ptrdiff_t LANE_OUT_NEEDED = (3 + LANE_BLOCK) * LANE_OUT_MAX;

// Whether a block after the hand fits both ends: the block and the byte after it, and the outputs
// of the hand and of a block's characters.
template <class Find>
bool lane_blocks_fit(const unsigned char *q, const unsigned char *out, const unsigned char *in_end,
                     const unsigned char *out_end) {
    return in_end - q >= LANE_IN_NEEDED<Find> && out_end - out >= LANE_OUT_NEEDED;
}

// The block at q, with the keys of its bytes unless it is cyclic; len 0 where the input ends too
// soon for a block.
template <class Find>
LANE_INLINE LaneBlock lane_look_at(const unsigned char *q, const unsigned char *in_end,
                                   uint16_t *keys) {
    if (in_end - q < LANE_IN_NEEDED<Find>) return {0, 0};
    const LaneBlock b = Find::block_at(q);
    if (!lane_cyclic(b.starts)) Find::block_keys(q, keys);
    return b;
}

// Where steps from the cyclic block b at q end: LANE_CYCLE_BYTES on where both ends have room
// for them, else at the block's end.
template <class Find>
const unsigned char *lane_cycle_end(const unsigned char *q, const unsigned char *out,
                                    const LaneBlock &b, const unsigned char *in_end,
                                    const unsigned char *out_end) {
    constexpr ptrdiff_t OUT_NEEDED = (3 + LANE_CYCLE_BYTES) * LANE_OUT_MAX;
    const bool room =
        in_end - q >= LANE_CYCLE_BYTES + LANE_IN_NEEDED<Find> && out_end - out >= OUT_NEEDED;
    return q + (room ? LANE_CYCLE_BYTES : static_cast<ptrdiff_t>(b.len));
}

// The characters after those in hand (at q; out is where the first in hand goes), a block of input
// at a time while blocks and the hand fit both ends (Find::BLOCKS): a block whose kinds mix at
// random by its starts, a cyclic one and a few after it by steps. The next block is looked at
// before this one is written by its starts, so that the processor finds its characters while it
// writes these. Stops before a block of ASCII (which lane_copy_ascii copies, the hand written)
// and before a character that is not plain, a NUL included (which the caller may take as one
// that writes its own output). The caller has seen that a block fits.
// Not inlined, unlike the other parts: calls that blocks do not fit (short strings, 64-byte rooms)
// then keep the loop of steps as lean as it was, and the blocks take and give the positions and
// the hand by value, once for each run of blocks.
template <class Find>
[[gnu::noinline]] LaneBlocksEnd lane_run_blocks(const unsigned char *q, unsigned char *out,
                                                LaneHeld held, const unsigned char *in_end,
                                                unsigned char *out_end, bool nul) {
    uint16_t keys[2][LANE_BLOCK]; // this block's, and the next one's
    LaneBlock b = lane_look_at<Find>(q, in_end, keys[0]);
    for (size_t cur = 0; b.len != 0 && out_end - out >= LANE_OUT_NEEDED; cur ^= 1) {
        if (Find::ASCII_COPIES && b.starts == ~uint64_t{0} && lane_ascii_block<LANE_BLOCK>(q, nul))
            break;
        if (lane_cyclic(b.starts)) {
            const unsigned char *const end = lane_cycle_end<Find>(q, out, b, in_end, out_end);
            q = lane_by_steps<Find>(q, end, out, held);
            if (q < end) break;
            b = lane_look_at<Find>(q, in_end, keys[cur ^ 1]);
            continue;
        }
        const unsigned char *const next = q + b.len;
        const LaneBlock next_b = lane_look_at<Find>(next, in_end, keys[cur ^ 1]);
        const unsigned char *const stop =
            lane_block_by_starts<Find>(q, b.starts, keys[cur], out, held);
        if (stop != nullptr) {
            q = stop;
            break;
        }
        q = next;
        b = next_b;
    }
    return {q, out, held};
}

// Takes up to k characters at q into the hand, one at a time, each far from both ends, writing
// the first in hand as each joins. Each step takes one character, or with Find::PAIR_STEP two
// where a one-byte one (a space, a letter) is followed by a longer one, as it mostly is: text
// that alternates the two then takes one step for each pair. The second is found again in the
// next step when it is not taken. Returns false where it stops before a character that is not
// plain or a run of ASCII, true when it has taken k.
template <class Find>
LANE_INLINE bool lane_take_chars(const unsigned char *&q, unsigned char *&out, LaneHand &h,
                                 ptrdiff_t k, bool nul) {
    for (; k > 0; --k) {
        const LaneChar c3 = lane_at_far<Find>(q);
        const bool two_bytes = h.c2.in_len + c3.in_len == 2; // two one-byte characters
        if (Find::ASCII_COPIES && __builtin_expect(two_bytes, 0) && lane_ascii_word(q, nul))
            return false;
        if (!lane_plain(c3.out)) return false;
        const uint32_t n = lane_out_len(h.c0.out);
        lane_write_wide(out, h.c0.out, n);
        out += n;
        q += c3.in_len;
        h = {h.c1, h.c2, c3};
        if (!Find::PAIR_STEP || c3.in_len != 1) continue;
        if (k == 1) break; // no room counted for a second
        const LaneChar c4 = lane_at_far<Find>(q);
        if (c4.in_len == 1 || !lane_plain(c4.out)) continue;
        const uint32_t n1 = lane_out_len(h.c0.out);
        lane_write_wide(out, h.c0.out, n1);
        out += n1;
        q += c4.in_len;
        h = {h.c1, h.c2, c4};
        --k;
    }
    return true;
}

// The characters that the middle takes one at a time where blocks stop before one that it takes,
// before blocks go on.
inline constexpr ptrdiff_t LANE_BETWEEN_BLOCKS = 16;

// Blocks after the hand where one fits (lane_run_blocks), with the hand they leave.
template <class Find>
LANE_INLINE void lane_take_blocks(const unsigned char *&q, unsigned char *&out, LaneHand &h,
                                  const unsigned char *in_end, unsigned char *out_end, bool nul) {
    if (!lane_blocks_fit<Find>(q, out, in_end, out_end)) return;
    const LaneBlocksEnd e =
        lane_run_blocks<Find>(q, out, {h.c0.out, h.c1.out, h.c2.out}, in_end, out_end, nul);
    // Characters that joined from a block have in_len 0: their lengths are not known, and none is
    // needed.
    if (e.q != q) h = {{0, e.held.h0}, {0, e.held.h1}, {0, e.held.h2}};
    q = e.q;
    out = e.out;
}

// The characters after the hand: by blocks while they fit (Find::BLOCKS), and where blocks stop
// before a character that the steps take (a NUL that writes its own output), a few steps before
// blocks go on; else by steps. joins(q, out) says how many steps may be taken.
template <class Find, class Joins>
LANE_INLINE void lane_take_after_hand(const unsigned char *&q, unsigned char *&out, LaneHand &h,
                                      const unsigned char *in_end, unsigned char *out_end, bool nul,
                                      const Joins &joins) {
    if constexpr (Find::BLOCKS) {
        if (lane_blocks_fit<Find>(q, out, in_end, out_end)) {
            for (;;) {
                lane_take_blocks<Find>(q, out, h, in_end, out_end, nul);
                const ptrdiff_t k = joins(q, out);
                const ptrdiff_t steps = k > LANE_BETWEEN_BLOCKS ? LANE_BETWEEN_BLOCKS : k;
                if (!lane_take_chars<Find>(q, out, h, steps, nul) || steps == k) return;
            }
        }
    }
    lane_take_chars<Find>(q, out, h, joins(q, out), nul);
}

// Characters far enough from both ends that no end needs a look, from ch, the plain character
// at p.in. Three characters are in hand (found, plain and fitting the room) before the first of
// them is written, with one four-byte store whose bytes past it the three after it, of a byte
// or more each, write over; the three left in hand at the end are written exactly, so no byte
// past the last one changes. The characters after the hand go by blocks (Find::BLOCKS) or by
// steps, where every character takes the same steps, whatever its kind (the branch on it in
// Find::at is a fixed step that the processor predicts within a run); a run of ASCII leaves them
// for lane_copy_ascii. Returns with ch the character at p.in, not yet written.
// The positions are kept in locals: the output bytes are written through a char pointer, which
// may alias anything, and would otherwise send them back to memory after every store.
template <class Find>
LANE_INLINE void lane_run_middle(LanePos &p, LaneChar &ch, LaneOut nul_mask, bool nul) {
    LanePos at = p;
    const unsigned char *const in_end = p.in_end;
    unsigned char *const out_end = p.out_end;
    static_assert(Find::MAX_IN < LANE_PEEK);
    auto far = [in_end](const unsigned char *q) {
        return in_end - q > static_cast<ptrdiff_t>(Find::MAX_IN);
    };
    // How many characters may join the hand at q, with out where the first in hand goes: each
    // reads at most MAX_IN bytes, with LANE_PEEK bytes in view for the look for ASCII, and the
    // hand it joins (four characters) must fit the room.
    auto joins = [in_end, out_end](const unsigned char *q, const unsigned char *out) {
        const ptrdiff_t in_left = in_end - q - static_cast<ptrdiff_t>(LANE_PEEK);
        const ptrdiff_t out_left = out_end - out - static_cast<ptrdiff_t>(4 * LANE_OUT_MAX);
        if (in_left < 0 || out_left < 0) return ptrdiff_t{0};
        const ptrdiff_t by_in = in_left / static_cast<ptrdiff_t>(Find::MAX_IN) + 1;
        const ptrdiff_t by_out = out_left / static_cast<ptrdiff_t>(LANE_OUT_MAX) + 1;
        return by_in < by_out ? by_in : by_out;
    };
    // Whether a run of ASCII starts at q, where a one-byte character is found.
    auto ascii_at = [in_end, nul](const unsigned char *q) {
        return in_end - q >= static_cast<ptrdiff_t>(LANE_PEEK) && lane_ascii_word(q, nul);
    };
    for (;;) {
        if (Find::ASCII_COPIES && ch.in_len == 1 && ascii_at(at.in)) {
            lane_copy_ascii(at, nul);
            ch = lane_find<Find>(at.in, in_end, nul_mask);
        }
        if (!lane_plain(ch.out)) break;
        const unsigned char *q = at.in + ch.in_len; // after the characters in hand
        if (!far(q) || out_end - at.out < static_cast<ptrdiff_t>(3 * LANE_OUT_MAX)) break;
        LaneHand h{ch, lane_find<Find>(q, in_end, nul_mask), {}};
        if (!lane_plain(h.c1.out)) break;
        q += h.c1.in_len;
        if (!far(q)) break;
        h.c2 = lane_find<Find>(q, in_end, nul_mask);
        if (!lane_plain(h.c2.out)) break;
        q += h.c2.in_len;
        unsigned char *out = at.out;
        lane_take_after_hand<Find>(q, out, h, in_end, out_end, nul, joins);
        at.in = q;
        at.out = lane_put(lane_put(lane_put(out, h.c0.out), h.c1.out), h.c2.out);
        ch = lane_find<Find>(at.in, in_end, nul_mask); // a run of ASCII is copied at the top
    }
    p.in = at.in;
    p.out = at.out;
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
// that writes itself, Find::PAIR_STEP whether the middle takes a one-byte character and a
// longer one after it in one step (where Find::at is cheap enough for a second copy of it to
// pay), and Find::BLOCKS whether the middle takes blocks of LANE_BLOCK bytes, with
// Find::block_at(p) the characters of the block at p (LaneBlock), Find::block_keys(p, keys) the
// key of the entry of the character that would begin at each byte of it (the byte after it in
// view) and Find::keyed(key) that entry. Each character is found at most twice, written once or
// handed back.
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
        // The middle leaves the last few characters of a call, or of one with little room, to
        // this loop, and a character longer than the middle reads (a syllable composed from
        // its jamo).
        if (lane_plain(ch.out) && ch.in_len <= Find::MAX_IN) {
            lane_run_middle<Find>(p, ch, nul_mask, nul_copies);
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

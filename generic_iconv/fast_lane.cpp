// Why the lane gives exactly what the general loop gives.
//
// The lane is used only when nothing but the character's own bytes can change what it becomes:
// neither side can take checkpoints (no save_state or restore_state), the target writes no
// closing bytes, there is no composition or decomposition, no from-hex flag and nothing
// pending, no wide characters, no direct converter, no saved bytes, and the descriptors differ.
// A side's private data, if it has any, then cannot change while characters are read and
// written: the general loop gives characters back and reads them again (after E2BIG, in the hex
// restore's read-ahead) with no way to restore it. So the operations see the state that
// init_udata makes, which is taken to be the same in every conversion of the pair; besides, they
// see of the state record only _errno, as every encoding's operations do.
//
// For such a conversion the general loop does, for a character that decodes without error into
// a code other than NUL and "no character" and that maps to one UCS-4 unit and one target code:
// read, inc_to_ucs4, ucs4_to_inc, one output_char, then consume. The lane calls the same
// operations in the same order with the same arguments (convert_common). For a NUL it writes,
// as the general loop does, output_char's bytes for the code 0 outside a one-shot conversion and
// nothing in one with NUL_IGNORE. Anything else (an error, a NUL that ends a one-shot
// conversion, a write that fails, a wider mapping) is handed back unconsumed with _errno
// cleared, and the general loop redoes the character from the start, so every unusual case
// takes the general path.
//
// What a character becomes therefore depends only on its bytes and on the two descriptors, and
// a reader that takes k bytes for a character takes the same k bytes whatever follows them. So
// the result of convert_common for a character of one to three bytes holds for every later
// sight of those bytes in any conversion of the pair: the memo (fast_lane_memo.h) keeps it under
// the pair and the bytes, and a replay writes the very bytes that the operations wrote, and no
// byte past them once the call ends (a wider store is used only where the next character's
// bytes write over what it wrote past its own: replay_pair_run). A known character whose output
// does not fit ends the call with E2BIG, as the output stage would: the writer writes all of a
// character or reports E2BIG.
#include "generic_iconv/fast_lane.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What convert_common did with a character.
struct CommonChar {
    int32_t len = 0;     // input bytes taken; 0: the character needs the general loop
    int32_t written = 0; // output bytes written
    bool nul = false;    // a NUL, read in len bytes and left to the caller (len is then 0)
};

// The general loop's steps for a common character, writing at out with out_left bytes of room.
__attribute__((noinline)) CommonChar convert_common(iconv_state *st, const unsigned char *in,
                                                    uint32_t in_left, unsigned char *out,
                                                    uint32_t out_left) {
    const encoding_desc *from = st->from_enc;
    const encoding_desc *to = st->to_enc;
    CommonChar r;
    inc_t code = NO_CHAR;
    const int32_t len = from->read_char(st, in, in_left, &code);
    if (st->_errno != 0 || len <= 0 || code == NO_CHAR) {
        st->_errno = 0;
        return r;
    }
    if (code == 0) {
        r.nul = len == 1;
        return r;
    }
    uint32_t units[8];
    int32_t units_len = 0;
    if (from->inc_to_ucs4(units, &units_len, code) <= 0 || units_len != 4) return r;
    inc_t target[8];
    if (to->ucs4_to_inc(target, units, units_len) != 4) return r;
    const int32_t n = to->output_char(st, target[0], out, out_left);
    if (n <= 0) {
        st->_errno = 0;
        return r;
    }
    r.len = len;
    r.written = n;
    return r;
}

// The output that the general loop writes for a NUL outside a one-shot conversion.
inline int32_t write_nul(iconv_state *st, unsigned char *out, uint32_t out_left) {
    const int32_t n = st->to_enc->output_char(st, 0, out, out_left);
    st->_errno = 0;
    return n;
}

// Remembers a character of len input bytes (1 or 2) whose output of n bytes is at out.
inline void learn(MemoEntry &slot, const unsigned char *out, int32_t n, bool nul) {
    if (n > 0 && static_cast<uint32_t>(n) <= MEMO_OUT_MAX)
        memo_store(slot, make_memo_entry(out, static_cast<uint32_t>(n), nul));
}

// Writes exactly the n output bytes (1 to 3) of a learnt character: the first two at once, then
// the last one (the first or second again when there are fewer).
inline void replay(unsigned char *out, MemoEntry e, uint32_t n) {
    if (n >= 2) {
        if constexpr (std::endian::native == std::endian::little) {
            const uint16_t first = static_cast<uint16_t>(e);
            std::memcpy(out, &first, 2);
        } else {
            out[0] = static_cast<unsigned char>(e);
            out[1] = static_cast<unsigned char>(e >> 8);
        }
    }
    out[n - 1] = static_cast<unsigned char>(e >> 16);
}

// Tries the bytes 0x01..0x7F once for the process, so that runs of them can be copied in blocks
// when each is a character that becomes the same byte.
void learn_ascii(iconv_state *st, LaneMemo &memo) {
    bool same = true;
    for (unsigned char b = 1; b < 0x80; ++b) {
        unsigned char out[8];
        const CommonChar r = convert_common(st, &b, 1, out, sizeof out);
        if (r.len == 1) learn(memo.single[b], out, r.written, false);
        same = same && r.len == 1 && r.written == 1 && out[0] == b;
    }
    std::atomic_ref<uint32_t>(memo.ascii_same).store(same, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(memo.ascii_tried).store(1, std::memory_order_release);
}

// Copies the run of bytes below 0x80 at in, up to n bytes, to out, and returns its length; NUL
// ends the run unless with_nul.
inline uint32_t copy_ascii_run(const unsigned char *in, unsigned char *out, uint32_t n,
                               bool with_nul) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i nul_mask = with_nul ? zero : _mm_set1_epi8(-1);
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 16));
        const __m128i nuls =
            _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)), nul_mask);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), nuls))) break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16), b);
    }
#endif
    for (; i < n && in[i] < 0x80 && (with_nul || in[i] != 0); ++i)
        out[i] = in[i];
    return i;
}

} // namespace

void fast_lane_begin(iconv_state *st, FastLane &lane) {
    const encoding_desc *from = st->from_enc;
    const encoding_desc *to = st->to_enc;
    lane.usable = from != to && !from->save_state && !from->restore_state && !to->save_state &&
                  !to->restore_state && !to->output_reset && st->comp_table == nullptr &&
                  !(st->flags & (ILLEGAL_FROM_HEX | NON_ID_FROM_HEX)) && st->hex_buf_len == 0 &&
                  !st->from_wchar && !st->to_wchar && st->inc_to_inc == nullptr &&
                  st->saved_len == 0;
    if (!lane.usable) return;
    lane.memo = lane_memo_for(st);
    lane.nul_dropped = st->via_iconvstr && (st->flags & NUL_IGNORE);
    lane.nul_written = !st->via_iconvstr;
    if (lane.memo != nullptr &&
        !std::atomic_ref<uint32_t>(lane.memo->ascii_tried).load(std::memory_order_acquire))
        learn_ascii(st, *lane.memo);
}

namespace {

// The lane's working state during one call, in locals: the output bytes are written through a
// char pointer, which may alias anything and would otherwise force all of it back to memory.
struct LanePos {
    const unsigned char *in;
    const unsigned char *in_end;
    unsigned char *out;
    unsigned char *out_end;
};

// The number of characters that can be replayed without looking at the ends: each takes at
// most two input bytes (a character of three counts itself again) and writes at most
// MEMO_OUT_MAX.
inline size_t safe_chars(const LanePos &p, const unsigned char *in, const unsigned char *out) {
    const auto in_n = static_cast<size_t>(p.in_end - in) / 2;
    const auto out_n = static_cast<size_t>(p.out_end - out) / MEMO_OUT_MAX;
    return in_n < out_n ? in_n : out_n;
}

// Replays a run of known pairs that write three bytes each (Hangul), from the one at in, whose
// entry is e, while they fit (k counts the characters that do, this one included); a character
// of one byte between two of them (a space between words) stays in the run. Each pair is looked
// up before the one ahead of it is written, so that all but the last are written with one
// four-byte store: its fourth byte is the first of the next character, which writes over it, so
// no byte past the last character changes.
inline void replay_pair_run(const LaneMemo &memo, MemoEntry mark_mask, const unsigned char *&in,
                            unsigned char *&out, size_t &k, MemoEntry e) {
    auto three_byte_pair = [&memo](const unsigned char *at) {
        const MemoEntry f = at[0] >= 0x80 ? memo_load(memo.pair[at[0] << 8 | at[1]]) : 0;
        return memo_out_len(f) == MEMO_OUT_MAX ? f : 0;
    };
    auto store_followed = [](unsigned char *at, MemoEntry entry) {
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(at, &entry, 4);
        else
            replay(at, entry, MEMO_OUT_MAX);
    };
    for (; k > 1; --k) {
        const unsigned char *next = in + 2;
        if (MemoEntry f = three_byte_pair(next)) {
            store_followed(out, e);
            in = next, out += MEMO_OUT_MAX, e = f;
            continue;
        }
        // One byte that writes one, then a pair: three characters, which must all fit.
        const MemoEntry one = memo_load(memo.single[next[0]]) & mark_mask;
        if (k < 3 || static_cast<int32_t>(one) <= 0 || memo_out_len(one) != 1) break;
        const MemoEntry f = three_byte_pair(next + 1);
        if (f == 0) break;
        store_followed(out, e);
        out[MEMO_OUT_MAX] = static_cast<unsigned char>(one);
        in = next + 1, out += MEMO_OUT_MAX + 1, e = f;
        --k;
    }
    replay(out, e, MEMO_OUT_MAX);
    in += 2, out += MEMO_OUT_MAX;
}

// Replays a run of known characters of three bytes (the three-byte UTF-8 forms: Hangul, Hanja),
// from the one at in, whose entry is e, while they fit; a character of one byte between two of
// them (a space between words) stays in the run. Within the run the three-byte places are asked
// first: bytes that make a known character of three make no known pair (the reader takes three
// bytes for them whatever follows), so the order only decides the speed.
inline void replay_triple_run(const LanePos &p, const LaneMemo &memo, MemoEntry mark_mask,
                              const unsigned char *&in, unsigned char *&out, MemoEntry e) {
    auto fits = [&p](const unsigned char *at_in, const unsigned char *at_out) {
        return p.in_end - at_in >= 3 && p.out_end - at_out >= MEMO_OUT_MAX;
    };
    for (;;) {
        const uint32_t n = memo_out_len(e);
        if (n == 2) {
            const auto both = static_cast<uint16_t>(e); // a code of two bytes, one store
            std::memcpy(out, &both, 2);
        } else {
            replay(out, e, n);
        }
        in += 3, out += n;
        if (!fits(in, out)) return;
        if (in[0] < 0x80) {
            const MemoEntry one = memo_load(memo.single[in[0]]) & mark_mask;
            if (static_cast<int32_t>(one) <= 0) return;
            const uint32_t m = memo_out_len(one);
            replay(out, one, m);
            in += 1, out += m;
            if (!fits(in, out) || in[0] < 0x80) return;
        }
        e = triple_load(memo, triple_key(in));
        if (e == 0) return;
    }
}

// Replays known characters while there is input and room for the longest of them, which spares
// the per-character checks of the ends. Stops at the first character that is not known (or a
// NUL that does not write itself), leaving it to the careful step.
inline void replay_run(LanePos &p, const LaneMemo &memo, bool nul_written, bool blocks,
                       bool nul_blocks) {
    // Where a NUL writes its own output, its mark is dropped and it replays like any other.
    const MemoEntry mark_mask = nul_written ? ~NUL_ENTRY : ~MemoEntry{0};
    const unsigned char *in = p.in;
    unsigned char *out = p.out;
    // The pair's key is its two bytes, first byte high.
    auto pair_at = [&memo](const unsigned char *at) {
        uint16_t key;
        std::memcpy(&key, at, 2);
        if constexpr (std::endian::native == std::endian::little) key = __builtin_bswap16(key);
        return memo_load(memo.pair[key]);
    };
    for (size_t k = safe_chars(p, in, out); k > 0; --k) {
        const unsigned char b = in[0];
        // Either table may be asked first: a byte that begins a known pair is no character of
        // its own. Bytes with the high bit set mostly begin pairs, the others mostly stand
        // alone, so the first guess is mostly right.
        if (b >= 0x80) {
            const MemoEntry two = pair_at(in);
            if (two != 0) {
                const uint32_t n = two >> 24;
                if (n == MEMO_OUT_MAX) {
                    replay_pair_run(memo, mark_mask, in, out, k, two);
                    continue;
                }
                replay(out, two, n);
                in += 2, out += n;
                continue;
            }
            if (p.in_end - in >= 3) {
                const MemoEntry three = triple_load(memo, triple_key(in));
                if (three != 0) {
                    replay_triple_run(p, memo, mark_mask, in, out, three);
                    k = safe_chars(p, in, out) + 1; // three bytes, more than the count allowed
                    continue;
                }
            }
        }
        const MemoEntry one = memo_load(memo.single[b]) & mark_mask;
        // The NUL mark is the sign bit: a character to replay is a positive entry.
        if (static_cast<int32_t>(one) > 0) {
            const uint32_t n = one >> 24;
            replay(out, one, n);
            ++in, out += n;
            // A run of ASCII (Latin text) goes on in blocks. Korean text mostly has single
            // spaces and signs between its words, which the check of the next byte keeps from
            // paying for the block copy.
            if (blocks && n == 1 && in[0] < 0x80 && (in[0] != 0 || nul_blocks)) {
                const auto in_n = static_cast<uint32_t>(p.in_end - in);
                const auto out_n = static_cast<uint32_t>(p.out_end - out);
                const uint32_t m = copy_ascii_run(in, out, in_n < out_n ? in_n : out_n, nul_blocks);
                in += m, out += m;
                k = safe_chars(p, in, out) + 1;
            }
            continue;
        }
        if (one != 0 || b >= 0x80) break;
        const MemoEntry two = pair_at(in);
        if (two == 0) break;
        const uint32_t n = two >> 24;
        replay(out, two, n);
        in += 2, out += n;
    }
    p.in = in;
    p.out = out;
}

} // namespace

LaneStop fast_lane_run(iconv_state *st, Cursor &c, const FastLane &lane) {
    LanePos p{reinterpret_cast<const unsigned char *>(c.in),
              reinterpret_cast<const unsigned char *>(c.in) + c.in_left,
              reinterpret_cast<unsigned char *>(c.out),
              reinterpret_cast<unsigned char *>(c.out) + c.out_left};
    LaneStop stop = LaneStop::handed_back;
    LaneMemo *const memo = lane.memo;
    const bool nul_written = lane.nul_written;
    const bool nul_dropped = lane.nul_dropped;
    const bool blocks = memo != nullptr &&
                        std::atomic_ref<uint32_t>(memo->ascii_same).load(std::memory_order_relaxed);
    // Runs of NUL are copied with the ASCII around them where a NUL becomes the byte 0.
    const MemoEntry nul_as_zero = NUL_ENTRY | (1u << 24); // one byte 0x00
    const bool nul_blocks = blocks && nul_written && memo_load(memo->single[0]) == nul_as_zero;

    // The careful step: one character with every check, known or not, then back to the run.
    while (p.in < p.in_end && p.out < p.out_end) {
        if (memo != nullptr) {
            replay_run(p, *memo, nul_written, blocks, nul_blocks);
            if (p.in == p.in_end || p.out == p.out_end) break;
        }
        const unsigned char *in = p.in;
        unsigned char *out = p.out;
        const auto in_left = static_cast<uint32_t>(p.in_end - in);
        const auto out_left = static_cast<uint32_t>(p.out_end - out);
        const unsigned char b = in[0];
        if (memo != nullptr) {
            const MemoEntry one = memo_load(memo->single[b]);
            MemoEntry known = 0;
            uint32_t len = 1;
            if (one != 0 && (!memo_is_nul(one) || nul_written)) {
                known = one;
            } else if (one != 0) {
                if (!nul_dropped) break; // a NUL that ends a one-shot conversion
                ++p.in;
                continue;
            } else if (in_left >= 2) {
                known = memo_load(memo->pair[b << 8 | in[1]]);
                len = 2;
                if (known == 0 && in_left >= 3) {
                    known = triple_load(*memo, triple_key(in));
                    len = 3;
                }
            }
            if (known != 0) {
                const uint32_t n = memo_out_len(known);
                if (n > out_left) {
                    stop = LaneStop::no_room;
                    break;
                }
                replay(out, known, n);
                p.in += len, p.out += n;
                continue;
            }
        }

        // A character new to the process: convert it through the descriptors and remember it.
        const CommonChar r = convert_common(st, in, in_left, out, out_left);
        if (r.nul) {
            unsigned char scratch[8];
            unsigned char *at = nul_written ? out : scratch;
            const int32_t n = write_nul(st, at, nul_written ? out_left : sizeof scratch);
            if (memo != nullptr) learn(memo->single[b], at, n, true);
            if (nul_dropped) {
                ++p.in;
                continue;
            }
            if (!nul_written || n <= 0) break;
            ++p.in, p.out += n;
            continue;
        }
        if (r.len == 0) break;
        if (memo != nullptr && r.len <= 2)
            learn(r.len == 1 ? memo->single[b] : memo->pair[b << 8 | in[1]], out, r.written, false);
        if (memo != nullptr && r.len == 3 && r.written > 0 &&
            static_cast<uint32_t>(r.written) <= MEMO_OUT_MAX)
            triple_store(*memo, triple_key(in),
                         make_memo_entry(out, static_cast<uint32_t>(r.written), false));
        p.in += r.len, p.out += r.written;
    }
    c.in = const_cast<char *>(reinterpret_cast<const char *>(p.in));
    c.in_left = static_cast<uint32_t>(p.in_end - p.in);
    c.out = reinterpret_cast<char *>(p.out);
    c.out_left = static_cast<uint32_t>(p.out_end - p.out);
    return stop;
}

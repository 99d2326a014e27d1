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
// the result of convert_common for a character of one or two bytes holds for every later sight
// of those bytes in any conversion of the pair: the memo (fast_lane_memo.h) keeps it under the
// pair and the bytes, and a replay writes the very bytes that the operations wrote. A known
// character whose output does not fit ends the call with E2BIG, as the output stage would: the
// writer writes all of a character or reports E2BIG.
#include "generic_iconv/fast_lane.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What convert_common did with a character.
struct common_char {
    int32_t len = 0;     // input bytes taken; 0: the character needs the general loop
    int32_t written = 0; // output bytes written
    bool nul = false;    // a NUL, read in len bytes and left to the caller (len is then 0)
};

// The general loop's steps for a common character, writing at out with out_left bytes of room.
inline common_char convert_common(iconv_state *st, const unsigned char *in, uint32_t in_left,
                                  unsigned char *out, uint32_t out_left) {
    const encoding_desc *from = st->from_enc;
    const encoding_desc *to = st->to_enc;
    common_char r;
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
inline void learn(memo_entry &slot, const unsigned char *out, int32_t n, bool nul) {
    if (n > 0 && static_cast<uint32_t>(n) <= MEMO_OUT_MAX)
        memo_store(slot, make_memo_entry(out, static_cast<uint32_t>(n), nul));
}

// Writes exactly the n output bytes (1 to 3) of a learnt character.
inline void replay(unsigned char *out, memo_entry e, uint32_t n) {
    if (n == 1) {
        out[0] = static_cast<unsigned char>(e);
        return;
    }
    // Two bytes at once, then the last one (the second again when there are only two).
    if constexpr (std::endian::native == std::endian::little) {
        const uint16_t first = static_cast<uint16_t>(e);
        std::memcpy(out, &first, 2);
    } else {
        out[0] = static_cast<unsigned char>(e);
        out[1] = static_cast<unsigned char>(e >> 8);
    }
    out[n - 1] = static_cast<unsigned char>(e >> (8 * (n - 1)));
}

// Tries the bytes 0x01..0x7F once for the process, so that runs of them can be copied in blocks
// when each is a character that becomes the same byte.
void learn_ascii(iconv_state *st, lane_memo &memo) {
    bool same = true;
    for (unsigned char b = 1; b < 0x80; ++b) {
        unsigned char out[8];
        const common_char r = convert_common(st, &b, 1, out, sizeof out);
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

void fast_lane_begin(iconv_state *st, fast_lane &lane) {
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

lane_stop fast_lane_run(iconv_state *st, cursor &c, const fast_lane &lane) {
    // Positions live in locals: the output bytes are written through a char pointer, which may
    // alias anything and would otherwise force them back to memory.
    const unsigned char *in = reinterpret_cast<const unsigned char *>(c.in);
    unsigned char *out = reinterpret_cast<unsigned char *>(c.out);
    uint32_t in_left = c.in_left;
    uint32_t out_left = c.out_left;
    lane_stop stop = lane_stop::handed_back;
    lane_memo *const memo = lane.memo;
    const bool blocks = memo != nullptr &&
                        std::atomic_ref<uint32_t>(memo->ascii_same).load(std::memory_order_relaxed);
    // Runs of NUL are copied with the ASCII around them where a NUL becomes the byte 0.
    const memo_entry nul_as_zero = NUL_ENTRY | (1u << 24);
    const bool nul_blocks = blocks && lane.nul_written && memo_load(memo->single[0]) == nul_as_zero;

    while (in_left > 0 && out_left > 0) {
        const unsigned char b = in[0];
        if (memo != nullptr) {
            const memo_entry one = memo_load(memo->single[b]);
            if (one != 0 && (!memo_is_nul(one) || lane.nul_written)) {
                const uint32_t n = memo_out_len(one);
                if (n > out_left) {
                    stop = lane_stop::no_room;
                    break;
                }
                replay(out, one, n);
                ++in, --in_left, out += n, out_left -= n;
                // A run of ASCII (Latin text) goes on in blocks. Korean text mostly has single
                // spaces and signs between its words, which the check of the next byte keeps
                // from paying for the block copy.
                if (blocks && n == 1 && b < 0x80 && in_left > 0 && in[0] < 0x80 &&
                    (in[0] != 0 || nul_blocks)) {
                    const uint32_t k = copy_ascii_run(
                        in, out, in_left < out_left ? in_left : out_left, nul_blocks);
                    in += k, in_left -= k, out += k, out_left -= k;
                }
                continue;
            }
            if (one != 0 && lane.nul_dropped) {
                ++in, --in_left;
                continue;
            }
            if (one != 0) break; // a NUL that ends a one-shot conversion
            if (in_left >= 2) {
                const memo_entry two = memo_load(memo->pair[b << 8 | in[1]]);
                if (two != 0) {
                    const uint32_t n = memo_out_len(two);
                    if (n > out_left) {
                        stop = lane_stop::no_room;
                        break;
                    }
                    replay(out, two, n);
                    in += 2, in_left -= 2, out += n, out_left -= n;
                    continue;
                }
            }
        }

        // A character new to the process: convert it through the descriptors and remember it.
        const common_char r = convert_common(st, in, in_left, out, out_left);
        if (r.nul) {
            unsigned char scratch[8];
            const int32_t n = write_nul(st, lane.nul_written ? out : scratch,
                                        lane.nul_written ? out_left : sizeof scratch);
            if (memo != nullptr) learn(memo->single[b], lane.nul_written ? out : scratch, n, true);
            if (lane.nul_dropped) {
                ++in, --in_left;
                continue;
            }
            if (!lane.nul_written || n <= 0) break;
            ++in, --in_left, out += n, out_left -= static_cast<uint32_t>(n);
            continue;
        }
        if (r.len == 0) break;
        if (memo != nullptr && r.len <= 2)
            learn(r.len == 1 ? memo->single[b] : memo->pair[b << 8 | in[1]], out, r.written, false);
        in += r.len, in_left -= static_cast<uint32_t>(r.len);
        out += r.written, out_left -= static_cast<uint32_t>(r.written);
    }
    c.in = const_cast<char *>(reinterpret_cast<const char *>(in));
    c.in_left = in_left;
    c.out = reinterpret_cast<char *>(out);
    c.out_left = out_left;
    return stop;
}

// Why the lane gives exactly what the general loop gives.
//
// The lane is used only when nothing but the character's own bytes can change what it becomes:
// the source has no checkpoints (no save_state or restore_state: a reader whose result depended
// on its private data would have to checkpoint it, since the loop gives back characters it has
// read; UTF-8's private data is only created and reset), the target has no checkpoints and no
// closing bytes (output that depended on a private state would have to be checkpointed), no
// composition or decomposition, no from-hex flag and nothing pending, no wide
// characters, no direct converter, no saved bytes, and different descriptors. For such a
// conversion the general loop does, for a character that decodes without error into a code
// other than NUL and "no character" and that maps to one UCS-4 unit and one target code: read,
// inc_to_ucs4, ucs4_to_inc, one output_char, then consume. The lane calls the same operations in
// the same order with the same arguments. Anything else (an error, NUL, a write that fails, a
// wider mapping) is handed back unconsumed with _errno cleared, and the general loop redoes the
// character from the start, so every unusual case takes the general path.
//
// Since a character's result depends only on its bytes here, the lane may also replay a result
// it saw earlier in the same call: a byte below 0x80 that became itself, or a character of up to
// two bytes whose output it cached under those bytes. A replay writes the very bytes that the
// operations wrote for the same input, and only where they fit.
#include "generic_iconv/fast_lane.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Calls below these sizes are too short to repay learning the ASCII range and emptying the cache.
constexpr uint32_t LARGE_CALL = 4096;

// Two-byte codes of the common double-byte sets fill rows of at most 191 second bytes; putting
// rows 191 slots apart gives a block of up to 85 whole rows one slot per code.
uint32_t cache_slot(uint32_t key, uint32_t mask) {
    return ((key >> 8) * 191 + (key & 0xFF)) & mask;
}

// The general loop's steps for a common character. Returns the input bytes taken, or 0 when the
// character needs the general loop; the output bytes written go to *written.
inline int32_t convert_common(iconv_state *st, const unsigned char *in, uint32_t in_left,
                              unsigned char *out, uint32_t out_left, int32_t *written) {
    const encoding_desc *from = st->from_enc;
    const encoding_desc *to = st->to_enc;
    inc_t code = NO_CHAR;
    const int32_t len = from->read_char(st, in, in_left, &code);
    if (st->_errno != 0 || len <= 0 || code == 0 || code == NO_CHAR) {
        st->_errno = 0;
        return 0;
    }
    uint32_t units[8];
    int32_t units_len = 0;
    if (from->inc_to_ucs4(units, &units_len, code) <= 0 || units_len != 4) return 0;
    inc_t target[8];
    if (to->ucs4_to_inc(target, units, units_len) != 4) return 0;
    const int32_t n = to->output_char(st, target[0], out, out_left);
    if (n <= 0) {
        st->_errno = 0;
        return 0;
    }
    *written = n;
    return len;
}

// Copies the run of bytes 0x01..0x7F at in, up to n bytes, to out; returns its length.
inline uint32_t copy_ascii_run(const unsigned char *in, unsigned char *out, uint32_t n) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        if (_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    }
#endif
    for (; i < n && in[i] != 0 && in[i] < 0x80; ++i)
        out[i] = in[i];
    return i;
}

} // namespace

bool fast_lane_large_call(const Cursor &c) {
    return c.in_left >= LARGE_CALL && c.out_left >= LARGE_CALL;
}

void fast_lane_begin(iconv_state *st, const Cursor &c, FastLane &lane, FastLaneCache *room) {
    const encoding_desc *from = st->from_enc;
    const encoding_desc *to = st->to_enc;
    lane.usable = from != to && !from->save_state && !from->restore_state && !to->save_state &&
                  !to->restore_state && !to->output_reset && st->comp_table == nullptr &&
                  !(st->flags & (ILLEGAL_FROM_HEX | NON_ID_FROM_HEX)) && st->hex_buf_len == 0 &&
                  !st->from_wchar && !st->to_wchar && st->inc_to_inc == nullptr &&
                  st->saved_len == 0;
    if (!lane.usable || room == nullptr) return;

    // Learn the whole ASCII range once, so that runs of it can be copied in blocks.
    bool all = true;
    for (unsigned char b = 1; b < 0x80; ++b) {
        unsigned char out[8];
        int32_t written = 0;
        if (convert_common(st, &b, 1, out, sizeof out, &written) == 1 && written == 1 &&
            out[0] == b)
            lane.ascii_same[b >> 6] |= uint64_t{1} << (b & 63);
        else
            all = false;
    }
    lane.ascii_all = all;

    // The cache grows with the call, so that emptying it stays a small part of the call's work.
    const uint32_t call = c.in_left < c.out_left ? c.in_left : c.out_left;
    uint32_t slots = FastLaneCache::SLOTS;
    while (slots > call / 4)
        slots /= 2;
    std::memset(room->slots, 0, slots * sizeof(CachedChar));
    lane.cache = room->slots;
    lane.cache_mask = slots - 1;
}

void fast_lane_run(iconv_state *st, Cursor &c, FastLane &lane) {
    // Positions and what the lane knows live in locals: the output bytes are written through a
    // char pointer, which may alias anything and would otherwise force them back to memory.
    const unsigned char *in = reinterpret_cast<const unsigned char *>(c.in);
    unsigned char *out = reinterpret_cast<unsigned char *>(c.out);
    uint32_t in_left = c.in_left;
    uint32_t out_left = c.out_left;
    const bool ascii_all = lane.ascii_all;
    uint64_t ascii_same[2] = {lane.ascii_same[0], lane.ascii_same[1]};
    CachedChar *const cache = lane.cache;
    const uint32_t mask = lane.cache_mask;

    while (in_left > 0 && out_left > 0) {
        // Replay what this call has already seen, without calling out, until a character is new.
        CachedChar *slot = nullptr;
        uint16_t key = 0;
        for (;;) {
            const unsigned char b = in[0];
            if (b < 0x80 && b != 0 && ((ascii_same[b >> 6] >> (b & 63)) & 1)) {
                // One byte at once; a run of them (Latin text) goes on in blocks. Korean text
                // mostly has single spaces and signs between its words.
                *out = b;
                ++in, --in_left, ++out, --out_left;
                if (ascii_all && in_left > 0 && in[0] - 1u < 0x7Fu) {
                    const uint32_t n =
                        copy_ascii_run(in, out, in_left < out_left ? in_left : out_left);
                    in += n, in_left -= n, out += n, out_left -= n;
                }
            } else {
                if (cache == nullptr || in_left < 2) break;
                key = static_cast<uint16_t>(b << 8 | in[1]);
                slot = &cache[cache_slot(key, mask)];
                const CachedChar hit = *slot;
                if (hit.out_len == 0 || hit.key != key || out_left < hit.out_len) break;
                std::memcpy(out, hit.out, hit.out_len);
                // Stepping by the cached length would make each character's lookup wait for
                // the previous one. Guessing the length from the first byte (two bytes after a
                // byte with the high bit set) and checking the guess with a branch lets the
                // next lookups start at once; a wrong guess costs only that branch.
                const uint32_t guess = 1u + (b >> 7);
                if (__builtin_expect(hit.in_len != guess, 0)) {
                    in += hit.in_len, in_left -= hit.in_len;
                } else {
                    in += guess, in_left -= guess;
                }
                out += hit.out_len, out_left -= hit.out_len;
                slot = nullptr;
            }
            if (in_left == 0 || out_left == 0) goto done;
        }

        // A character new to this call: convert it through the descriptors and remember it.
        {
            const unsigned char b = in[0];
            int32_t written = 0;
            const int32_t len = convert_common(st, in, in_left, out, out_left, &written);
            if (len == 0) break;
            if (len == 1 && b < 0x80 && written == 1 && out[0] == b) {
                ascii_same[b >> 6] |= uint64_t{1} << (b & 63);
            } else if (slot != nullptr && len <= 2 && written <= 4) {
                CachedChar entry{key, static_cast<uint8_t>(len), static_cast<uint8_t>(written), {}};
                for (int32_t i = 0; i < written; ++i)
                    entry.out[i] = out[i];
                *slot = entry;
            }
            in += len, in_left -= static_cast<uint32_t>(len);
            out += written, out_left -= static_cast<uint32_t>(written);
        }
    }
done:
    lane.ascii_same[0] = ascii_same[0];
    lane.ascii_same[1] = ascii_same[1];
    c.in = const_cast<char *>(reinterpret_cast<const char *>(in));
    c.in_left = in_left;
    c.out = reinterpret_cast<char *>(out);
    c.out_left = out_left;
}

// The generic conversion engine's entry point with the end of a call, the flush and reset, the
// output stage, the hex and non-identical policies, composition on input, and the engine's open
// and close. The conversion loop, the hex restore and the pending codes have files of their own.
// It knows no encoding: everything goes through the two descriptors bound in the state record.
#include "generic_iconv/generic_iconv.h"

#include "generic_iconv/convert_loop.h"
#include "generic_iconv/engine_internal.h"
#include "generic_iconv/fast_lane.h"
#include "generic_iconv/icv_assert.h"
#include "generic_iconv/pending_codes.h"
#include "generic_iconv/translit_library.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t HEX_DIGITS[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                     '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

} // namespace

// ---------------------------------------------------------------------------------------------
// Output stage

namespace {

// Room for the bytes of one buffer of several codes, gathered before any of them reaches the
// caller so that a buffer that does not fit leaves the caller's memory untouched. The largest
// buffer is OUT_CODES codes of at most 8 bytes each (a six-byte UTF-8 form, a four-byte wide
// code); 1 KiB of stack.
constexpr uint32_t GATHER_BYTES = OUT_CODES * 8;

// Room for one write when a buffer is only measured; a code takes at most 8 bytes.
constexpr uint32_t PROBE_BYTES = 64;

// Writes the codes (composed ones split into their components) at `out` with `room` bytes;
// returns the bytes written, or -1 when a write is refused. A measuring run writes each code
// into a probe instead and only counts its bytes.
template <bool measure>
int64_t write_codes(iconv_state *st, const inc_t *codes, uint32_t count, unsigned char *out,
                    uint32_t room) {
    const output_char_fn write = st->to_wchar ? st->to_enc->output_wchar : st->to_enc->output_char;
    const bool decompose = decomposes_output(st);
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const inc_t *parts = &codes[i];
        uint32_t parts_len = 1;
        inc_t components[4];
        if (codes[i] >= COMPOSED_MIN && decompose) {
            const comp_entry *entry = nullptr;
            for (uint32_t e = 0; e < st->comp_len && entry == nullptr; ++e)
                if (st->comp_table[e].comp_inc == codes[i]) entry = &st->comp_table[e];
            if (entry == nullptr) continue; // a composed code without an entry writes nothing
            parts_len = entry->incs_len < 4 ? entry->incs_len : 4;
            std::memcpy(components, entry->incs, parts_len * sizeof(inc_t));
            parts = components;
        }
        for (uint32_t j = 0; j < parts_len; ++j) {
            int32_t n;
            if constexpr (measure) {
                unsigned char probe[PROBE_BYTES];
                const uint32_t left = room - used;
                n = write(st, parts[j], probe, left < PROBE_BYTES ? left : PROBE_BYTES);
            } else {
                n = write(st, parts[j], out + used, room - used);
            }
            if (n <= 0) return -1;
            used += static_cast<uint32_t>(n);
        }
    }
    return used;
}

} // namespace

void generic_output_str(iconv_state *st, const inc_t *codes, uint32_t length, char **outbuf,
                        uint32_t *outbytesleft) {
    const encoding_desc *to = st->to_enc;
    if (to->save_state) to->save_state(st->to_enc_udata);
    const uint32_t count = length / 4;
    if (count == 0) return;
    unsigned char *const out = reinterpret_cast<unsigned char *>(*outbuf);
    const uint32_t room = *outbytesleft;

    // One plain code goes straight to the caller: a writer writes a code whole or not at all.
    // Several are gathered first and copied out only when all of them fit.
    const bool decompose = decomposes_output(st);
    int64_t used;
    if (count == 1 && !(codes[0] >= COMPOSED_MIN && decompose)) {
        used = write_codes<false>(st, codes, 1, out, room);
    } else {
        const int32_t errno_before = st->_errno;
        alignas(4) unsigned char gathered[GATHER_BYTES];
        const uint32_t gather_room = room < GATHER_BYTES ? room : GATHER_BYTES;
        used = write_codes<false>(st, codes, count, gathered, gather_room);
        if (used >= 0) {
            std::memcpy(out, gathered, static_cast<size_t>(used));
        } else if (room > GATHER_BYTES && st->_errno == E2BIG) {
            // The gathering room, not the caller's, ran short (no buffer this system builds
            // gets there): the buffer is measured, and written in place only when it fits.
            if (to->restore_state) to->restore_state(st->to_enc_udata);
            st->_errno = errno_before;
            used = write_codes<true>(st, codes, count, nullptr, room);
            if (used >= 0) {
                if (to->restore_state) to->restore_state(st->to_enc_udata);
                used = write_codes<false>(st, codes, count, out, room);
            }
        }
    }
    if (used < 0) {
        // Nothing of the buffer counts as written: a character is all or nothing.
        if (to->restore_state) to->restore_state(st->to_enc_udata);
        return;
    }
    *outbuf += used;
    *outbytesleft -= static_cast<uint32_t>(used);
}

void incs_to_incs(iconv_state *st, inc_t *target_codes, uint32_t *target_length,
                  const inc_t *source_codes, uint32_t source_length) {
    *target_length = 0;
    if (source_length < 4) return;
    inc_t *pos = target_codes;
    for (uint32_t i = 0; i < source_length / 4; ++i) {
        Ucs4Form ucs4;
        const int32_t ret_len = map_code(st, source_codes[i], pos, ucs4);
        ICV_ASSERT(ret_len > 0);
        pos += ret_len / 4;
    }
    *target_length = static_cast<uint32_t>(pos - target_codes) * 4;
}

// ---------------------------------------------------------------------------------------------
// Hex forms and non-identical characters

void replace_with_hex_string(iconv_state *st, inc_t *codes, uint32_t *length,
                             const unsigned char *bytes, uint32_t count, int32_t kind) {
    const uint32_t *prefix = kind != HEX_KIND_ILLEGAL ? GENERIC_NON_ID_UCS4_REPLACE_PREFIX
                                                      : GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;
    const ucs4_to_inc_fn map = st->to_enc->ucs4_to_inc;

    // The prefix is mapped once; each byte then costs the mapping of its two digits.
    inc_t prefix_codes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t len = static_cast<uint32_t>(map(&prefix_codes[i], &prefix[i], 4));
        ICV_ASSERT(len == sizeof(unsigned));
    }
    inc_t *out = codes;
    for (uint32_t b = 0; b < count; ++b, out += HEX_CODES_PER_BYTE) {
        std::memcpy(out, prefix_codes, sizeof prefix_codes);
        uint32_t len = static_cast<uint32_t>(map(&out[4], &HEX_DIGITS[bytes[b] >> 4], 4));
        ICV_ASSERT(len == sizeof(unsigned));
        len = static_cast<uint32_t>(map(&out[5], &HEX_DIGITS[bytes[b] & 0x0F], 4));
        ICV_ASSERT(len == sizeof(unsigned));
    }
    *length = 24 * count;
}

namespace {

// Converts a transliteration into target codes; false when there is none or a unit has no
// counterpart in the target.
bool transliterate(iconv_state *st, inc_t *codes, uint32_t *length, const uint32_t *units,
                   int32_t units_length) {
    uint32_t translit_buf[TRANSLIT_BUF_UNITS];
    uint32_t translit_len = 0;
    if (st->translit_fn(translit_buf, &translit_len, units, units_length) == 0) return false;
    // A function that claims more than the agreed room broke the convention: nothing it wrote
    // beyond the buffer is read.
    if (translit_len > sizeof translit_buf) return false;
    *length = translit_len;
    const uint32_t *unit = translit_buf;
    int32_t left = static_cast<int32_t>(translit_len);
    inc_t *out = codes;
    while (left > 0) {
        const int32_t used = st->to_enc->ucs4_to_inc(out++, unit, left);
        if (used <= 0) return false;
        unit += used / 4;
        left -= used;
    }
    return true;
}

} // namespace

void process_non_identical(iconv_state *st, inc_t *codes, uint32_t *length,
                           const unsigned char *bytes, uint32_t count, const uint32_t *units,
                           int32_t units_length) {
    *length = 0;
    ++st->non_id_count;
    const uint32_t flags = st->flags;
    if (flags & NON_ID_DROP) return;
    if (flags & NON_ID_TO_HEX) {
        if (st->saved_len > 0) {
            const uint32_t n =
                st->saved_len < sizeof st->saved_bytes ? st->saved_len : sizeof st->saved_bytes;
            replace_with_hex_string(st, codes, length, st->saved_bytes, n, HEX_KIND_NON_ID);
        } else {
            replace_with_hex_string(st, codes, length, bytes, count, HEX_KIND_NON_ID);
        }
        return;
    }
    if ((flags & NON_ID_TRANSLIT) && st->translit_fn != nullptr && units_length != 0 &&
        transliterate(st, codes, length, units, units_length))
        return;
    const encoding_desc *to = st->to_enc;
    std::memcpy(codes, to->non_id_chars, to->non_id_chars_len);
    *length = to->non_id_chars_len;
}

// ---------------------------------------------------------------------------------------------
// Composition on input

int32_t compose_match(const inc_t *inc, uint32_t buf_len, const comp_entry *table,
                      uint32_t comp_len) {
    ICV_ASSERT(buf_len && comp_len && inc);
    for (uint32_t i = 0; i < comp_len; ++i)
        if (table[i].incs_len >= buf_len &&
            std::memcmp(table[i].incs, inc, buf_len * sizeof(inc_t)) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

namespace {

// A compose sequence being gathered: pending codes first, then characters read now.
struct ComposeAttempt {
    inc_t codes[4];
    uint32_t len;
    uint32_t from_pending; // how many of the codes were pending
    uint32_t rest;         // input bytes left after those read so far
    uint32_t first_rest;   // input bytes left after the first code, when it was read now
};

// The first code goes on alone; the others are read again, or stay pending.
int32_t hand_back_first(iconv_state *st, const ComposeAttempt &a, uint32_t inbytesleft,
                        inc_t *code) {
    st->_errno = 0;
    *code = a.codes[0];
    if (a.from_pending == 0) return static_cast<int32_t>(inbytesleft - a.first_rest);
    pending_take(st, 1);
    if (st->flags & FROM_HEX_FLAGS) pending_compose_to_hex(st);
    return 0;
}

// The codes make the composed character.
int32_t compose(iconv_state *st, const ComposeAttempt &a, const comp_entry &entry,
                uint32_t inbytesleft, inc_t *code) {
    st->_errno = 0;
    *code = entry.comp_inc;
    pending_take(st, a.from_pending);
    if (st->flags & FROM_HEX_FLAGS) pending_compose_to_hex(st);
    return static_cast<int32_t>(inbytesleft - a.rest);
}

// The input ran out inside a sequence: all its codes wait in comp_buf, their bytes consumed.
int32_t wait_for_more(iconv_state *st, const ComposeAttempt &a, uint32_t inbytesleft) {
    pending_take(st, a.from_pending);
    pending_push_compose(st, a.codes, a.len);
    if (st->from_enc->save_state) st->from_enc->save_state(st->from_enc_udata);
    return static_cast<int32_t>(inbytesleft);
}

// Adds the next code to the attempt: the next pending one, or a character read now. False when
// the read failed or gave no character, with its count in *n.
bool next_code(iconv_state *st, ComposeAttempt &a, uint32_t pending, const unsigned char *inbuf,
               uint32_t inbytesleft, int32_t *n) {
    inc_t next = NO_CHAR;
    if (a.from_pending < pending) {
        next = pending_at(st, a.from_pending++);
    } else {
        *n = source_reader(st)(st, inbuf + (inbytesleft - a.rest), a.rest, &next);
        a.rest -= static_cast<uint32_t>(*n);
        if (st->_errno != 0 || next == NO_CHAR) return false;
        if (a.len == 0) a.first_rest = a.rest;
    }
    a.codes[a.len++] = next;
    return true;
}

// A read that failed or gave no character. As the first read it is the call's own outcome,
// exactly as the plain reader gives it; later it cuts the attempt short, unless it took the
// last input bytes and no character came of them.
int32_t read_ended(iconv_state *st, const ComposeAttempt &a, uint32_t inbytesleft, int32_t n,
                   inc_t *code) {
    if (a.len == 0) {
        if (a.rest == 0 && st->from_enc->save_state) st->from_enc->save_state(st->from_enc_udata);
        return n;
    }
    if (st->_errno != 0 || a.rest > 0) return hand_back_first(st, a, inbytesleft, code);
    return wait_for_more(st, a, inbytesleft);
}

} // namespace

// Reads one character, composing sequences of the table. Pending codes come first, as if they
// were read now: codes that earlier calls consumed (a sequence cut short by the end of the
// input, or codes that the hex restore gave up). A sequence that the input cuts short waits in
// comp_buf for the next call.
//
// When pending codes turn out not to compose with what follows, the first of them is handed
// back alone with a count of 0 (its bytes were consumed earlier) and the rest stay pending;
// under a from-hex flag they go back to hex_buf, where the next character's hex restore sees
// them first, as it would see them in the input. So the result is the same as reading the whole
// input in one call, and pending codes reach the output ahead of whatever follows them.
int32_t generic_read_compose_char(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                                  inc_t *code) {
    const uint32_t pending = pending_len(st);
    ComposeAttempt a{{}, 0, 0, inbytesleft, 0};
    for (;;) {
        int32_t n = 0;
        if (!next_code(st, a, pending, inbuf, inbytesleft, &n))
            return read_ended(st, a, inbytesleft, n, code);
        const int32_t m = compose_match(a.codes, a.len, st->comp_table, st->comp_len);
        if (m < 0) return hand_back_first(st, a, inbytesleft, code);
        const comp_entry &entry = st->comp_table[m];
        if (entry.incs_len == a.len) return compose(st, a, entry, inbytesleft, code);
        // An entry longer than four codes can never complete.
        if (a.len == 4) return hand_back_first(st, a, inbytesleft, code);
        if (a.rest == 0 && a.from_pending == pending) return wait_for_more(st, a, inbytesleft);
    }
}

// ---------------------------------------------------------------------------------------------
// The conversion call

namespace {

// The target's closing bytes at a flush; false when they do not fit (E2BIG).
bool write_closing_bytes(iconv_state *st, char **outbuf, uint32_t *outbytesleft) {
    if (!st->to_enc->output_reset) return true;
    const int32_t n =
        st->to_enc->output_reset(st, reinterpret_cast<unsigned char *>(*outbuf), *outbytesleft);
    if (st->_errno == E2BIG) return false;
    if (n > 0) {
        *outbuf += n;
        *outbytesleft -= static_cast<uint32_t>(n);
    }
    return true;
}

} // namespace

uint32_t generic_iconv_reset(iconv_state *st, char **outbuf, uint32_t *outbytesleft) {
    st->_errno = 0;
    if (outbuf != nullptr && *outbuf != nullptr) {
        restore_source(st);
        if (pending_compose_len(st) > 0) ICV_ASSERT(st->from_enc != st->to_enc);
        if (!pending_write_all(st, outbuf, outbytesleft) ||
            !write_closing_bytes(st, outbuf, outbytesleft)) {
            errno = E2BIG;
            return ICV_FAILED;
        }
    } else {
        pending_discard(st); // nowhere to write them
    }
    if (st->from_enc->init_udata) st->from_enc->init_udata(&st->from_enc_udata);
    if (st->to_enc->init_udata) st->to_enc->init_udata(&st->to_enc_udata);
    return 0;
}

extern "C" uint32_t _generic_iconv(iconv_state *st, char **inbuf, uint32_t *inbytesleft,
                                   char **outbuf, uint32_t *outbytesleft) {
    if (st == nullptr) {
        errno = EBADF;
        return ICV_FAILED;
    }
    if (inbuf == nullptr || *inbuf == nullptr) return generic_iconv_reset(st, outbuf, outbytesleft);

    st->non_id_count = 0;
    st->_errno = 0;
    errno = 0;
    if (*inbytesleft != 0 && *outbytesleft != 0) {
        Cursor c{*inbuf, *inbytesleft, *outbuf, *outbytesleft};
        const LoopEnd end = convert_loop(st, c);
        *inbuf = c.in;
        *inbytesleft = c.in_left;
        *outbuf = c.out;
        *outbytesleft = c.out_left;
        if (end == LoopEnd::pending_do_not_fit) {
            errno = E2BIG;
            return ICV_FAILED;
        }
    }

    if (st->_errno != 0) {
        // Back to the checkpoint of the character where the input now stands.
        restore_source(st);
        errno = st->_errno;
        return ICV_FAILED;
    }
    if (*inbytesleft > 0 && *outbytesleft == 0) {
        st->_errno = E2BIG;
        errno = E2BIG;
        return ICV_FAILED;
    }
    return st->non_id_count;
}

// ---------------------------------------------------------------------------------------------
// Open and close

extern "C" int _generic_iconv_open(iconv_state *st) {
    ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    ICV_ASSERT(!st->from_wchar || !st->to_wchar);
    // The assertion messages keep these expressions exactly as written.
    // clang-format off
    ICV_ASSERT(st->from_wchar? (NULL != st->from_enc->read_wchar): 1);
    ICV_ASSERT(st->to_wchar? (NULL != st->to_enc->output_wchar): 1);
    // clang-format on

    bool ok = true;
    if (st->from_enc->init_udata) ok = st->from_enc->init_udata(&st->from_enc_udata) > 0;
    if (st->to_enc->init_udata && ok) ok = st->to_enc->init_udata(&st->to_enc_udata) > 0;

    // The transliteration library is optional: loading it never fails the open and keeps the
    // errno of a failed init_udata. The process loads it once for all its conversions and
    // remembers when it is missing (translit_library.cpp).
    translit_library_acquire(&st->translit_handle, &st->translit_fn);
    return ok ? 1 : 0;
}

extern "C" void _generic_iconv_close(iconv_state *st) {
    const int saved_errno = errno;
    if (st->from_enc_udata != nullptr) {
        std::free(st->from_enc_udata);
        st->from_enc_udata = nullptr;
    }
    if (st->to_enc_udata != nullptr) {
        std::free(st->to_enc_udata);
        st->to_enc_udata = nullptr;
    }
    if (st->translit_handle != nullptr) {
        translit_library_release();
        st->translit_handle = nullptr;
        st->translit_fn = nullptr;
    }
    errno = saved_errno;
}

// The generic conversion engine: the conversion loop with its illegal-input policies, the flush and
// reset, the restore of hex forms in the input, composition on input, the output stage, the hex
// and non-identical policies, and the engine's open and close. It knows no encoding: everything
// goes through the two descriptors bound in the state record.
#include "generic_iconv/generic_iconv.h"

#include "encodings/encoding_common.h"
#include "generic_iconv/fast_lane.h"
#include "generic_iconv/icv_assert.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

// Per-character scratch: the UCS-4 form of one character and the target codes of its output.
// Every operation of this system stays well within these bounds; the hex policy, whose size
// depends on the input, checks its byte count.
constexpr uint32_t UCS4_UNITS = 8;
constexpr uint32_t OUT_CODES = 128;
constexpr uint32_t HEX_CODES_PER_BYTE = 6;
constexpr uint32_t MAX_HEX_BYTES = OUT_CODES / HEX_CODES_PER_BYTE;

constexpr uint32_t FROM_HEX_FLAGS = ILLEGAL_FROM_HEX | NON_ID_FROM_HEX;
constexpr uint32_t HEX_FORM_LEN = 6;

constexpr uint32_t HEX_DIGITS[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                     '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

const unsigned char *bytes_at(const char *p) {
    return reinterpret_cast<const unsigned char *>(p);
}

read_char_fn source_reader(const iconv_state *st) {
    return st->from_wchar ? st->from_enc->read_wchar : st->from_enc->read_char;
}

void restore_source(iconv_state *st) {
    if (st->from_enc->restore_state) st->from_enc->restore_state(st->from_enc_udata);
}

// Writes codes that the engine held in the state record (hex candidates, compose sequences) as
// ordinary characters. Returns false when they do not fit (E2BIG), having written nothing.
bool write_held_codes(iconv_state *st, const inc_t *codes, uint32_t count, char **outbuf,
                      uint32_t *outbytesleft) {
    inc_t target[HEX_FORM_LEN];
    uint32_t target_len = count * 4;
    if (st->from_enc != st->to_enc) {
        incs_to_incs(st, target, &target_len, codes, count * 4);
        codes = target;
    }
    generic_output_str(st, codes, target_len, outbuf, outbytesleft);
    return st->_errno != E2BIG;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Output stage

void generic_output_str(iconv_state *st, const inc_t *codes, uint32_t length, char **outbuf,
                        uint32_t *outbytesleft) {
    const encoding_desc *to = st->to_enc;
    if (to->save_state) to->save_state(st->to_enc_udata);
    char *const start = *outbuf;
    const uint32_t room = *outbytesleft;
    const output_char_fn write = st->to_wchar ? to->output_wchar : to->output_char;
    const bool decompose = st->comp_table != nullptr && st->comp_dir == 1;

    auto write_one = [&](inc_t code) {
        const int32_t n =
            write(st, code, reinterpret_cast<unsigned char *>(*outbuf), *outbytesleft);
        if (n <= 0) return false;
        *outbuf += n;
        *outbytesleft -= static_cast<uint32_t>(n);
        return true;
    };

    for (uint32_t i = 0; i < length / 4; ++i) {
        if (codes[i] >= COMPOSED_MIN && decompose) {
            const comp_entry *entry = nullptr;
            for (uint32_t e = 0; e < st->comp_len && entry == nullptr; ++e)
                if (st->comp_table[e].comp_inc == codes[i]) entry = &st->comp_table[e];
            if (entry == nullptr) continue; // a composed code without an entry writes nothing
            inc_t parts[4];
            const uint32_t n = entry->incs_len < 4 ? entry->incs_len : 4;
            std::memcpy(parts, entry->incs, n * sizeof(inc_t));
            for (uint32_t j = 0; j < n; ++j)
                if (!write_one(parts[j])) goto fail;
            continue;
        }
        if (!write_one(codes[i])) goto fail;
    }
    return;

fail:
    // Take back everything written for this buffer: a character is all or nothing.
    *outbuf = start;
    *outbytesleft = room;
    if (to->restore_state) to->restore_state(st->to_enc_udata);
}

void incs_to_incs(iconv_state *st, inc_t *target_codes, uint32_t *target_length,
                  const inc_t *source_codes, uint32_t source_length) {
    *target_length = 0;
    if (source_length < 4) return;
    inc_t *pos = target_codes;
    for (uint32_t i = 0; i < source_length / 4; ++i) {
        if (st->inc_to_inc) {
            const int32_t ret_len = st->inc_to_inc(pos, source_codes[i]);
            ICV_ASSERT(ret_len > 0);
            ++pos;
            continue;
        }
        uint32_t units[UCS4_UNITS];
        int32_t units_len = 0;
        int32_t ret_len = st->from_enc->inc_to_ucs4(units, &units_len, source_codes[i]);
        ICV_ASSERT(ret_len > 0);
        ret_len = st->to_enc->ucs4_to_inc(pos, units, units_len);
        ICV_ASSERT(ret_len > 0);
        pos += ret_len / 4;
    }
    *target_length = static_cast<uint32_t>(pos - target_codes) * 4;
}

// ---------------------------------------------------------------------------------------------
// Hex forms and non-identical characters

void replace_with_hex_string(iconv_state *st, inc_t *codes, uint32_t *length,
                             const unsigned char *bytes, uint32_t count, int32_t kind) {
    const uint32_t *prefix =
        kind != 0 ? GENERIC_NON_ID_UCS4_REPLACE_PREFIX : GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;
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
            replace_with_hex_string(st, codes, length, st->saved_bytes, n, 1);
        } else {
            replace_with_hex_string(st, codes, length, bytes, count, 1);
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

// Reads one character, composing sequences of the table. Codes of a sequence that the input cut
// short wait in comp_buf for the next call.
//
// Codes that earlier calls consumed come first, as if they were read now: those in comp_buf,
// then those that the hex restore kept in hex_buf after handing the others over here. They are
// matched one more at a time like codes being read. When they turn out not to compose with what
// follows, the first of them is handed back alone with a count of 0 (its bytes were consumed
// earlier) and the rest are left for the next read; under a from-hex flag they go back to
// hex_buf, where the next character's hex restore sees them first, as it would see them in the
// input. So the result is the same as reading the whole input in one call, and carried codes
// reach the output ahead of whatever the next character produces.
int32_t generic_read_compose_char(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                                  inc_t *code) {
    const encoding_desc *from = st->from_enc;
    const read_char_fn read = source_reader(st);
    const uint32_t carried = st->comp_buf_len;
    const uint32_t held = static_cast<uint32_t>(st->hex_buf_len); // follows comp_buf's codes
    uint32_t held_used = 0;
    const unsigned char *p = inbuf;
    uint32_t rest = inbytesleft;
    inc_t first_code = NO_CHAR;
    uint32_t first_rest = 0;

    // Leaves the first `done` codes of comp_buf behind; what is left of the carried ones goes on
    // ahead of the codes held in hex_buf.
    auto leave_behind = [&](uint32_t done) {
        const uint32_t left = carried - done;
        if (left > 0 && (st->flags & FROM_HEX_FLAGS)) {
            ICV_ASSERT(left + held <= HEX_FORM_LEN);
            std::memmove(st->hex_buf + left, st->hex_buf, held * sizeof(inc_t));
            std::memcpy(st->hex_buf, st->comp_buf + done, left * sizeof(inc_t));
            st->hex_buf_len = static_cast<int32_t>(left + held);
            st->comp_buf_len = 0;
        } else {
            std::memmove(st->comp_buf, st->comp_buf + done, left * sizeof(inc_t));
            st->comp_buf_len = left;
        }
    };
    auto hand_back_first = [&]() -> int32_t {
        st->_errno = 0;
        if (carried > 0) {
            *code = st->comp_buf[0];
            leave_behind(1);
            return 0;
        }
        st->comp_buf_len = 0;
        *code = first_code;
        return static_cast<int32_t>(inbytesleft - first_rest);
    };
    auto wait = [&]() -> int32_t {
        // Every held code is in comp_buf by now.
        st->hex_buf_len = 0;
        if (from->save_state) from->save_state(st->from_enc_udata);
        return static_cast<int32_t>(inbytesleft);
    };

    for (uint32_t n = 1; n <= carried; ++n) {
        const int32_t m = compose_match(st->comp_buf, n, st->comp_table, st->comp_len);
        if (m < 0) return hand_back_first();
        if (st->comp_table[m].incs_len == n) {
            *code = st->comp_table[m].comp_inc;
            st->_errno = 0;
            leave_behind(n);
            return 0;
        }
    }

    for (;;) {
        inc_t local = NO_CHAR;
        int32_t n = 0;
        if (held_used < held) {
            local = st->hex_buf[held_used++];
        } else {
            n = read(st, p, rest, &local);
            p += n;
            rest -= static_cast<uint32_t>(n);
        }
        if (st->comp_buf_len == 0) {
            // The first code of a sequence: without composition it would be the whole answer.
            first_code = local;
            first_rest = rest;
        }
        if (st->_errno != 0 || local == NO_CHAR) {
            if (st->comp_buf_len == 0) {
                if (rest == 0 && from->save_state) from->save_state(st->from_enc_udata);
                return n;
            }
            if (st->_errno != 0 || rest > 0) return hand_back_first();
            return wait();
        }
        st->comp_buf[st->comp_buf_len++] = local;
        const int32_t m =
            compose_match(st->comp_buf, st->comp_buf_len, st->comp_table, st->comp_len);
        if (m < 0) return hand_back_first();
        const comp_entry &entry = st->comp_table[m];
        if (entry.incs_len == st->comp_buf_len) {
            *code = entry.comp_inc;
            st->_errno = 0;
            st->comp_buf_len = 0;
            std::memmove(st->hex_buf, st->hex_buf + held_used, (held - held_used) * sizeof(inc_t));
            st->hex_buf_len = static_cast<int32_t>(held - held_used);
            return static_cast<int32_t>(inbytesleft - rest);
        }
        if (st->comp_buf_len == 4) // an entry longer than comp_buf can never complete
            return hand_back_first();
        if (rest == 0 && held_used == held) return wait();
    }
}

// ---------------------------------------------------------------------------------------------
// Hex-sequence restore

namespace {

enum class hex_outcome {
    no_form,   // go on with the ordinary read at the same position
    restored,  // one byte written, its form consumed
    pending,   // the input ran out inside a candidate: all consumed, success
    room_used, // carried codes written as text used up the room
    no_room,   // carried codes do not fit: end the call at once with E2BIG
};

// The prefix that a candidate starting with this code would have, or null.
const uint32_t *choose_prefix(const iconv_state *st, inc_t code) {
    const encoding_desc *from = st->from_enc;
    const uint32_t *prefix = nullptr;
    if ((st->flags & NON_ID_FROM_HEX) && code == from->non_id_prefix[0])
        prefix = from->non_id_prefix;
    if ((st->flags & ILLEGAL_FROM_HEX) && code == from->illegal_prefix[0])
        prefix = from->illegal_prefix;
    return prefix;
}

// Whether a code may stand at position pos (0..5) of a form with this prefix.
bool fits_form(const iconv_state *st, const uint32_t *prefix, uint32_t pos, inc_t code) {
    return pos < 4 ? code == prefix[pos] : st->from_enc->hex_to_int(code) != -1;
}

// Whether the codes could be the beginning of a form.
bool begins_form(const iconv_state *st, const inc_t *codes, uint32_t count) {
    const uint32_t *prefix = count > 0 ? choose_prefix(st, codes[0]) : nullptr;
    if (prefix == nullptr) return false;
    for (uint32_t i = 1; i < count; ++i)
        if (!fits_form(st, prefix, i, codes[i])) return false;
    return true;
}

unsigned char toDecml(const iconv_state *st, const inc_t *form) {
    const int32_t i0 = st->from_enc->hex_to_int(form[4]);
    const int32_t i1 = st->from_enc->hex_to_int(form[5]);
    ICV_ASSERT(i0 != -1 && i1 != -1);
    return static_cast<unsigned char>(i0 * 16 + i1);
}

// Tries the input at the cursor as (the rest of) a hex form. Codes carried in from earlier calls
// stand at the front of hex_buf. When the candidate fails, the carried codes that can no longer
// begin a form are written as text and the rest is tried again against the same input, so the
// outcome is the one that a single call over the whole input would give.
hex_outcome hex_restore(iconv_state *st, cursor &c) {
    const read_char_fn read = source_reader(st);
    for (;;) {
        const uint32_t carried = static_cast<uint32_t>(st->hex_buf_len);
        const unsigned char *p = bytes_at(c.in);
        uint32_t src_len = c.in_left;
        const uint32_t *prefix = carried > 0 ? choose_prefix(st, st->hex_buf[0]) : nullptr;
        uint32_t n = carried;
        // Carried codes need not begin a form: the flags may have been cleared since, or the
        // composition reader may have left codes here that no form has been tried on yet.
        bool failed = carried > 0 && !begins_form(st, st->hex_buf, carried);
        while (!failed && n < HEX_FORM_LEN && src_len > 0) {
            inc_t code = NO_CHAR;
            const int32_t len = read(st, p, src_len, &code);
            st->hex_buf[n] = code;
            if (st->_errno != 0 || len == 0) {
                failed = true;
                break;
            }
            if (n == 0) prefix = choose_prefix(st, code);
            if (prefix == nullptr || !fits_form(st, prefix, n, code)) {
                failed = true;
                break;
            }
            p += len;
            src_len -= static_cast<uint32_t>(len);
            st->hex_buf_len = static_cast<int32_t>(++n);
        }

        if (!failed && n == HEX_FORM_LEN) {
            // The restored byte goes straight to the output; a character starts only with room.
            *c.out++ = static_cast<char>(toDecml(st, st->hex_buf));
            --c.out_left;
            st->hex_byte_written = 1;
            c.in = const_cast<char *>(reinterpret_cast<const char *>(p));
            c.in_left = src_len;
            st->hex_buf_len = 0;
            return hex_outcome::restored;
        }
        if (!failed) {
            ICV_ASSERT(src_len == 0);
            c.in = const_cast<char *>(reinterpret_cast<const char *>(p));
            c.in_left = 0;
            return hex_outcome::pending;
        }

        // No form here: give up what this call read.
        st->hex_buf_len = static_cast<int32_t>(carried);
        if (carried == 0) {
            restore_source(st);
            st->_errno = 0;
            return hex_outcome::no_form;
        }
        uint32_t text = 1;
        while (text < carried && !begins_form(st, st->hex_buf + text, carried - text))
            ++text;
        st->_errno = 0;
        if (st->comp_table != nullptr && st->comp_dir == 0) {
            // Under composition these codes are not text yet: within one call they would be read
            // again through the composition reader, so they go to it, up to four at a time; the
            // rest wait in hex_buf for it.
            ICV_ASSERT(st->comp_buf_len == 0);
            const uint32_t handed = text < 4 ? text : 4;
            std::memcpy(st->comp_buf, st->hex_buf, handed * sizeof(inc_t));
            st->comp_buf_len = handed;
            std::memmove(st->hex_buf, st->hex_buf + handed, (carried - handed) * sizeof(inc_t));
            st->hex_buf_len = static_cast<int32_t>(carried - handed);
            restore_source(st);
            return hex_outcome::no_form;
        }
        if (!write_held_codes(st, st->hex_buf, text, &c.out, &c.out_left))
            return hex_outcome::no_room;
        std::memmove(st->hex_buf, st->hex_buf + text, (carried - text) * sizeof(inc_t));
        st->hex_buf_len = static_cast<int32_t>(carried - text);
        restore_source(st);
        if (c.out_left == 0) return hex_outcome::room_used;
    }
}

// ---------------------------------------------------------------------------------------------
// The conversion loop

// Builds the illegal-input policy's output for the character at bytes; false when no policy
// flag is set.
bool apply_illegal_policy(iconv_state *st, uint32_t flags, const unsigned char *bytes,
                          int32_t ret_len, inc_t *out, uint32_t *out_len) {
    const encoding_desc *to = st->to_enc;
    if (flags & ILLEGAL_DROP) {
        *out_len = 0;
    } else if (flags & INVALID_REPLACE) {
        for (uint32_t i = 0; i < to->non_id_chars_len / 4; ++i)
            to->ucs4_to_inc(&out[i], &to->non_id_chars[i], 4);
        *out_len = to->non_id_chars_len;
    } else if (flags & ILLEGAL_TO_HEX) {
        if (st->saved_len > 0) {
            ICV_ASSERT(st->saved_len <= sizeof st->saved_bytes);
            replace_with_hex_string(st, out, out_len, st->saved_bytes, st->saved_len, 0);
        } else {
            const uint32_t count = ret_len > 0 ? static_cast<uint32_t>(ret_len) : 0;
            ICV_ASSERT(count <= MAX_HEX_BYTES);
            replace_with_hex_string(st, out, out_len, bytes, count, 0);
        }
    } else {
        return false;
    }
    st->_errno = 0;
    return true;
}

enum class loop_end {
    normal, // finish as the end of a call says
    at_once // return E2BIG without restoring the source's checkpoint
};

loop_end convert_loop(iconv_state *st, cursor &c, fast_lane_cache *cache_room) {
    const encoding_desc *from = st->from_enc;
    const encoding_desc *to = st->to_enc;
    const read_char_fn read = source_reader(st);
    const bool composing = st->comp_table != nullptr && st->comp_dir == 0;
    fast_lane lane;
    fast_lane_begin(st, c, lane, cache_room);

    while (c.in_left > 0 && c.out_left > 0) {
        // The common characters take the fast lane; it stops at the first one that needs the
        // steps below.
        if (lane.usable) {
            fast_lane_run(st, c, lane);
            if (c.in_left == 0 || c.out_left == 0) break;
        }
        const uint32_t flags = st->flags;
        inc_t code = NO_CHAR;
        inc_t out[OUT_CODES];
        uint32_t out_len = 0;
        bool consume_all = false;
        // The codes the composition reader may take or leave: those in comp_buf and hex_buf.
        struct {
            inc_t comp[4];
            uint32_t comp_len;
            inc_t hex[HEX_FORM_LEN];
            int32_t hex_len;
        } checkpoint = {};

        if (from->save_state) from->save_state(st->from_enc_udata);
        // A character that is not consumed leaves the compose state as it found it.
        auto give_back = [&]() {
            if (composing) {
                std::memcpy(st->comp_buf, checkpoint.comp, sizeof checkpoint.comp);
                st->comp_buf_len = checkpoint.comp_len;
                std::memcpy(st->hex_buf, checkpoint.hex, sizeof checkpoint.hex);
                st->hex_buf_len = checkpoint.hex_len;
            }
            return loop_end::normal;
        };

        // Pending hex codes are also looked at when the from-hex flags were cleared since, so
        // that they reach the output in input order. Compose codes waiting from an earlier call
        // mean that this character continues their sequence, which no hex form may enter.
        const bool waiting_compose = composing && st->comp_buf_len > 0;
        if (((flags & FROM_HEX_FLAGS) || st->hex_buf_len > 0) && !waiting_compose) {
            switch (hex_restore(st, c)) {
            case hex_outcome::restored:
            case hex_outcome::room_used:
                continue;
            case hex_outcome::pending:
                return loop_end::normal;
            case hex_outcome::no_room:
                return loop_end::at_once;
            case hex_outcome::no_form:
                break;
            }
        }

        // Taken after the hex restore, which may hand codes over to the composition reader.
        if (composing) {
            std::memcpy(checkpoint.comp, st->comp_buf, sizeof checkpoint.comp);
            checkpoint.comp_len = st->comp_buf_len;
            std::memcpy(checkpoint.hex, st->hex_buf, sizeof checkpoint.hex);
            checkpoint.hex_len = st->hex_buf_len;
        }
        const unsigned char *p = bytes_at(c.in);
        const int32_t ret_len = composing ? generic_read_compose_char(st, p, c.in_left, &code)
                                          : read(st, p, c.in_left, &code);
        // A code without a mapping is illegal input: the policy's output, or EILSEQ.
        auto unmapped = [&]() {
            if (apply_illegal_policy(st, flags, p, ret_len, out, &out_len)) return true;
            st->_errno = EILSEQ;
            return false;
        };
        if (st->_errno != 0) {
            const int32_t err = st->_errno;
            if (err != EILSEQ && !(err == EINVAL && st->via_iconvstr)) return give_back();
            if (!apply_illegal_policy(st, flags, p, ret_len, out, &out_len)) return give_back();
            if (err == EINVAL) {
                ICV_ASSERT(st->via_iconvstr);
                consume_all = true;
            }
        } else if (code == 0) {
            if (st->via_iconvstr) {
                if (!(flags & NUL_IGNORE)) return give_back(); // stop before the NUL
            } else {
                out[0] = 0;
                out_len = 4;
            }
        } else if (code == NO_CHAR) {
            goto consume;
        } else if (from == to) {
            out[0] = code;
            out_len = 4;
        } else if (st->inc_to_inc) {
            const int32_t r = st->inc_to_inc(out, code);
            if (r == -1) {
                if (!unmapped()) return give_back();
            } else if (r == 0) {
                uint32_t units[UCS4_UNITS];
                int32_t units_len = 0;
                from->inc_to_ucs4(units, &units_len, code);
                process_non_identical(st, out, &out_len, p, static_cast<uint32_t>(ret_len), units,
                                      units_len);
            } else {
                out_len = 4;
            }
        } else {
            uint32_t units[UCS4_UNITS];
            int32_t units_len = 0;
            if (from->inc_to_ucs4(units, &units_len, code) <= 0) {
                if (!unmapped()) return give_back();
            } else {
                const int32_t r = to->ucs4_to_inc(out, units, units_len);
                if (r > 0)
                    out_len = static_cast<uint32_t>(r);
                else
                    process_non_identical(st, out, &out_len, p, static_cast<uint32_t>(ret_len),
                                          units, units_len);
            }
        }

        generic_output_str(st, out, out_len, &c.out, &c.out_left);
        if (st->_errno == E2BIG) return give_back();
        st->saved_len = 0;

    consume : {
        const uint32_t used = consume_all ? c.in_left : static_cast<uint32_t>(ret_len);
        c.in += used;
        c.in_left -= used;
    }
    }
    return loop_end::normal;
}

// A large call keeps a character cache on its stack (16 KiB, see fast_lane_cache); small calls
// go without, and without the stack it takes.
__attribute__((noinline)) loop_end convert_large(iconv_state *st, cursor &c) {
    fast_lane_cache cache_room;
    return convert_loop(st, c, &cache_room);
}

loop_end convert(iconv_state *st, cursor &c) {
    return fast_lane_large_call(c) ? convert_large(st, c) : convert_loop(st, c, nullptr);
}

} // namespace

uint32_t generic_iconv_reset(iconv_state *st, char **outbuf, uint32_t *outbytesleft) {
    st->_errno = 0;
    if (outbuf != nullptr && *outbuf != nullptr) {
        restore_source(st);
        // Compose codes go first: codes held in both come from the composition reader, which
        // leaves in hex_buf only codes that follow its own.
        if (st->comp_buf_len > 0) {
            ICV_ASSERT(st->from_enc != st->to_enc);
            if (!write_held_codes(st, st->comp_buf, st->comp_buf_len, outbuf, outbytesleft))
                goto fail;
            st->comp_buf_len = 0;
        }
        if (st->hex_buf_len > 0) {
            if (!write_held_codes(st, st->hex_buf, static_cast<uint32_t>(st->hex_buf_len), outbuf,
                                  outbytesleft))
                goto fail;
            st->hex_buf_len = 0;
        }
        if (st->to_enc->output_reset) {
            const int32_t n = st->to_enc->output_reset(
                st, reinterpret_cast<unsigned char *>(*outbuf), *outbytesleft);
            if (st->_errno == E2BIG) goto fail;
            if (n > 0) {
                *outbuf += n;
                *outbytesleft -= static_cast<uint32_t>(n);
            }
        }
    } else {
        st->hex_buf_len = 0; // nowhere to write: pending codes are discarded
        st->comp_buf_len = 0;
    }
    if (st->from_enc->init_udata) st->from_enc->init_udata(&st->from_enc_udata);
    if (st->to_enc->init_udata) st->to_enc->init_udata(&st->to_enc_udata);
    return 0;

fail:
    errno = E2BIG;
    return ICV_FAILED;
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
        cursor c{*inbuf, *inbytesleft, *outbuf, *outbytesleft};
        const loop_end end = convert(st, c);
        *inbuf = c.in;
        *inbytesleft = c.in_left;
        *outbuf = c.out;
        *outbytesleft = c.out_left;
        if (end == loop_end::at_once) {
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

    // The transliteration library is optional; loading it never fails the open, and the errno
    // of a failed init_udata must survive the attempt.
    const int saved_errno = errno;
    st->translit_handle = dlopen(ICV_TRANSLIT_LIBRARY, RTLD_LAZY);
    if (st->translit_handle != nullptr)
        st->translit_fn =
            reinterpret_cast<translit_fn_t>(dlsym(st->translit_handle, "transliterate"));
    errno = saved_errno;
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
        dlclose(st->translit_handle);
        st->translit_handle = nullptr;
        st->translit_fn = nullptr;
    }
    errno = saved_errno;
}

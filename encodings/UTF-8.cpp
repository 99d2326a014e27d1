// The UTF-8 encoding: writers of the one- to six-byte forms, identity mappings, private data,
// readers and the descriptor.
#include "encodings/UTF-8.h"

#include <cstdlib>
#include <cstring>

const uint32_t NON_ID_CHAR[1] = {0xFFFD};

// clang-format off
const int8_t number_of_bytes_in_utf8_char[256] = {
     1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1, // 0x00
     1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1, // 0x10
     1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1, // 0x20
     1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1, // 0x30
     1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1, // 0x40
     1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1, // 0x50
     1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1, // 0x60
     1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1, // 0x70
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, // 0x80
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, // 0x90
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, // 0xA0
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, // 0xB0
    -2, -2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2, // 0xC0
     2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2, // 0xD0
     3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3, // 0xE0
     4,  4,  4,  4,  4,  4,  4,  4,  5,  5,  5,  5,  6,  6, -2, -2, // 0xF0
};
// clang-format on

namespace {

// The decoder's sixteen states. State 0 expects a first byte; a sequence of n bytes then walks
// the states FIRST_STATE[n]..LAST_STATE[n], each expecting one particular continuation byte.
constexpr uint8_t FIRST_STATE[7] = {0, 0, 1, 2, 4, 7, 11};
constexpr uint8_t LAST_STATE[7] = {0, 0, 1, 3, 6, 10, 15};
// The bits of the first byte that belong to the value, by sequence length.
constexpr uint8_t LEAD_BITS[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

// The lowest second byte that keeps a sequence from being an overlong form, one longer than its
// value needs. Overlong forms are refused at their second byte: decoded, they would let E0 80 AF
// pass for "/" or F0 80 80 80 for a NUL, past any check made on the UTF-8 text. (The two-byte
// overlong forms have the leads 0xC0 and 0xC1, which never begin a character.)
constexpr uint32_t lowest_second_byte(uint32_t first) {
    switch (first) {
    case 0xE0:
        return 0xA0;
    case 0xF0:
        return 0x90;
    case 0xF8:
        return 0x88;
    case 0xFC:
        return 0x84;
    default:
        return 0x80;
    }
}

} // namespace

int32_t output_utf8_char(iconv_state *st, inc_t code, unsigned char *outbuf,
                         uint32_t outbytesleft) {
    // ASCII, all of a hex form, without the copy of a form.
    if (code < 0x80 && outbytesleft >= 1) {
        outbuf[0] = static_cast<unsigned char>(code);
        return 1;
    }
    const Utf8Form form = utf8_form(code);
    if (form.len == 0) return 0; // no form: nothing to write, and not a lack of room
    if (form.len > outbytesleft) {
        st->_errno = E2BIG;
        return 0;
    }
    std::memcpy(outbuf, form.bytes, form.len);
    return static_cast<int32_t>(form.len);
}

int32_t output_utf8_wchar(iconv_state *st, inc_t code, unsigned char *outbuf,
                          uint32_t outbytesleft) {
    if (outbytesleft < sizeof(code)) {
        st->_errno = E2BIG;
        return 0;
    }
    std::memcpy(outbuf, &code, sizeof(code));
    return sizeof(code);
}

int32_t dummy_inc_to_ucs4(uint32_t *ucs4, int32_t *ucs4_len, inc_t code) {
    if (code == NO_CHAR) return -1;
    *ucs4 = code;
    *ucs4_len = 4;
    return 4;
}

int32_t dummy_ucs4_to_inc(inc_t *code, const uint32_t *ucs4, int32_t ucs4_len) {
    ICV_ASSERT(ucs4_len == sizeof(unsigned));
    *code = ucs4[0];
    return 4;
}

int init_unicode_udata(void **udata) {
    if (*udata == NULL) {
        void *record = icv_zeroed_alloc(UTF8_UDATA_BYTES);
        if (record == NULL) {
            errno = ENOMEM;
            return -1;
        }
        *udata = record;
    }
    static_cast<uint32_t *>(*udata)[0] &= ~0xFFFu;
    return 1;
}

// A broken sequence is illegal input up to the byte that breaks it, and that byte is not part of
// it: it is read again as the start of the next character. So a broken sequence never takes a
// following ASCII byte (a newline, a quote, a NUL) or a following character with it.
int32_t read_utf8_char(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                       inc_t *code) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    const uint32_t first = inbuf[0];
    const int32_t n = number_of_bytes_in_utf8_char[first];
    // A whole two- or three-byte form (all of CP949's repertoire beyond ASCII) is taken in one
    // step; anything else, or a sequence that breaks, goes through the states one byte at a time.
    if (n == 2 || n == 3) {
        if (const int32_t len = utf8_bmp_form(inbuf, inbytesleft, code); len != 0) return len;
    }
    uint32_t ret_len = 1;
    uint32_t value = first;
    if (n != 1) {
        if (n < 2) {
            st->_errno = EILSEQ;
            return 1;
        }
        value = first & LEAD_BITS[n];
        for (uint32_t state = FIRST_STATE[n];; ++state) {
            if (ret_len == inbytesleft) {
                st->_errno = EINVAL;
                return 0;
            }
            const uint32_t byte = inbuf[ret_len];
            const uint32_t lowest = state == FIRST_STATE[n] ? lowest_second_byte(first) : 0x80;
            if ((byte & 0xC0) != 0x80 || byte < lowest) {
                st->_errno = EILSEQ;
                return static_cast<int32_t>(ret_len);
            }
            ++ret_len;
            value = value << 6 | (byte & 0x3F);
            if (state == LAST_STATE[n]) break;
        }
    }
    ICV_ASSERT(ret_len);
    *code = value;
    return static_cast<int32_t>(ret_len);
}

int32_t read_utf8_wchar(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                        inc_t *code) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    uint32_t value;
    if (inbytesleft < sizeof(value)) {
        st->_errno = EINVAL;
        return static_cast<int32_t>(inbytesleft);
    }
    std::memcpy(&value, inbuf, sizeof(value));
    if (value == 0xFFFE || value == 0xFFFF) {
        st->_errno = EILSEQ;
        return 4;
    }
    *code = value;
    return 4;
}

extern "C" ICV_EXPORT const encoding_desc utf8_desc = {
    .non_id_chars = NON_ID_CHAR,
    .non_id_chars_len = sizeof(NON_ID_CHAR),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = init_unicode_udata,
    .save_state = nullptr, // nothing to checkpoint
    .restore_state = nullptr,
    .read_char = read_utf8_char,
    .read_wchar = read_utf8_wchar,
    .output_char = output_utf8_char,
    .output_wchar = output_utf8_wchar,
    .output_reset = nullptr, // no closing sequence
    .inc_to_ucs4 = dummy_inc_to_ucs4,
    .ucs4_to_inc = dummy_ucs4_to_inc,
};

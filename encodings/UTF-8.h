// The UTF-8 encoding: writers and readers of the one- to six-byte forms, the identity mappings,
// the private data and the descriptor.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "encodings/encoding_common.h"

extern "C" {
ICV_EXPORT extern const encoding_desc utf8_desc;
}

// U+FFFD, the replacement text of a UTF-8 target.
extern const uint32_t NON_ID_CHAR[1];

// Length of the sequence that a first byte begins, or -2 for a byte that cannot begin one.
extern const int8_t number_of_bytes_in_utf8_char[256];

// The bytes of a value's form, 1 to 6 of them; len is 0 for a value of 0x80000000 or more, which
// has none.
struct Utf8Form {
    unsigned char bytes[6];
    uint32_t len;
};

constexpr Utf8Form utf8_form(uint32_t value) {
    Utf8Form f{};
    if (value < 0x80) {
        f.bytes[0] = static_cast<unsigned char>(value);
        f.len = 1;
        return f;
    }
    f.len = value < 0x800         ? 2
            : value < 0x10000     ? 3
            : value < 0x200000    ? 4
            : value < 0x4000000   ? 5
            : value < 0x80000000u ? 6
                                  : 0;
    if (f.len == 0) return f;
    uint32_t bits = value;
    for (uint32_t i = f.len - 1; i > 0; --i) {
        f.bytes[i] = static_cast<unsigned char>(0x80 | (bits & 0x3F));
        bits >>= 6;
    }
    // The first byte's marker: its len high bits set.
    f.bytes[0] = static_cast<unsigned char>(0xFF00 >> f.len | bits);
    return f;
}

// The value of the two- or three-byte form at in, with left bytes available, and its length; 0
// when the bytes begin no such form whole (another length, a broken or overlong form, too few
// bytes). The reader's shortcut for the forms of the BMP beyond ASCII.
inline int32_t utf8_bmp_form(const unsigned char *in, size_t left, uint32_t *value) {
    // (byte ^ 0x80) < 0x40: a continuation byte, 0x80..0xBF.
    const uint32_t first = in[0];
    if (first >= 0xE0) {
        if (first > 0xEF || left < 3) return 0;
        const uint32_t c1 = in[1] ^ 0x80u;
        const uint32_t c2 = in[2] ^ 0x80u;
        // 0xE0 needs a second byte of 0xA0 or more: below, the form would be overlong.
        if ((c1 | c2) >= 0x40 || (first == 0xE0 && c1 < 0x20)) return 0;
        *value = (first & 0x0F) << 12 | c1 << 6 | c2;
        return 3;
    }
    if (first < 0xC2 || left < 2) return 0;
    const uint32_t c1 = in[1] ^ 0x80u;
    if (c1 >= 0x40) return 0;
    *value = (first & 0x1F) << 6 | c1;
    return 2;
}

// The value of the three-byte form at in, read with the byte after it in one word; 0 when the
// bytes begin no such form whole (another length, a broken or overlong form). Four bytes must be
// readable. The common case of utf8_bmp_form, for Korean text, without a branch per byte.
inline uint32_t utf8_three_byte_value(const unsigned char *in) {
    uint32_t w;
    std::memcpy(&w, in, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    // A lead 0xE0..0xEF and two continuation bytes, the first byte lowest.
    if ((w & 0xC0C0F0u) != 0x8080E0u) return 0;
    const uint32_t value = (w & 0x0F) << 12 | (w >> 2 & 0xFC0) | (w >> 16 & 0x3F);
    return value >= 0x800 ? value : 0; // below: overlong
}

int32_t output_utf8_char(iconv_state *st, inc_t code, unsigned char *outbuf, uint32_t outbytesleft);
int32_t output_utf8_wchar(iconv_state *st, inc_t code, unsigned char *outbuf,
                          uint32_t outbytesleft);
int32_t dummy_inc_to_ucs4(uint32_t *ucs4, int32_t *ucs4_len, inc_t code);
int32_t dummy_ucs4_to_inc(inc_t *code, const uint32_t *ucs4, int32_t ucs4_len);
// The private data of init_unicode_udata: two 32-bit words.
inline constexpr size_t UTF8_UDATA_BYTES = 2 * sizeof(uint32_t);
int init_unicode_udata(void **udata);
int32_t read_utf8_char(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                       inc_t *code);
int32_t read_utf8_wchar(iconv_state *st, const unsigned char *inbuf, uint32_t inbytesleft,
                        inc_t *code);

// Helpers and UCS-4 constants that the encodings and the engine share.
#pragma once

#include "generic_iconv/generic_iconv.h"
#include "generic_iconv/icv_assert.h"

// "?", the replacement text of an encoding that lacks a character.
inline constexpr uint32_t GENERIC_UCS4_NON_ID_CHARS[1] = {0x3F};

// Packs up to four bytes into a code, first byte most significant.
inline inc_t mb_to_inc(const unsigned char *bytes, uint32_t len) {
    ICV_ASSERT(len <= 4);
    inc_t code = 0;
    for (uint32_t i = 0; i < len; ++i)
        code = code * 256 + bytes[i];
    return code;
}

// The value 0..15 of an ASCII hex digit given as a code, or -1.
inline int32_t ascii_hex_to_int(inc_t code) {
    if (code >= 0x30 && code <= 0x39) return static_cast<int32_t>(code - 0x30);
    if (code >= 0x41 && code <= 0x46) return static_cast<int32_t>(code - 0x41 + 10);
    if (code >= 0x61 && code <= 0x66) return static_cast<int32_t>(code - 0x61 + 10);
    return -1;
}

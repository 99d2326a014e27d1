#include "utf16.h"

#include <cstdint>

namespace icv_node {

size_t utf8_to_utf16(const char *in, size_t length, char16_t *out, bool *latin1) {
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    const unsigned char *const end = p + length;
    char16_t *o = out;
    unsigned wide = 0;
    while (p < end) {
        const unsigned c = *p;
        // Korean text is mostly three-byte characters between short runs of ASCII.
        if (c >= 0xE0 && c < 0xF0 && end - p >= 3) {
            const unsigned u = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            wide |= u;
            *o++ = static_cast<char16_t>(u);
            p += 3;
        } else if (c < 0x80) {
            *o++ = static_cast<char16_t>(c);
            ++p;
        } else if (c < 0xE0) {
            if (end - p < 2) break;
            const unsigned u = (c & 0x1F) << 6 | (p[1] & 0x3F);
            wide |= u;
            *o++ = static_cast<char16_t>(u);
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3) break;
            const unsigned u = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            wide |= u;
            *o++ = static_cast<char16_t>(u);
            p += 3;
        } else {
            if (end - p < 4) break;
            const unsigned u =
                ((c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F)) -
                0x10000;
            wide |= 0x100;
            *o++ = static_cast<char16_t>(0xD800 | u >> 10);
            *o++ = static_cast<char16_t>(0xDC00 | (u & 0x3FF));
            p += 4;
        }
    }
    *latin1 = wide < 0x100;
    return static_cast<size_t>(o - out);
}

} // namespace icv_node

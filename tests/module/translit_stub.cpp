// A stand-in transliteration library for the tests. A character of the BMP becomes the six letters
// "U+XXXX" (its value in upper-case hex), except two that take the engine's other paths: U+2603
// has an empty transliteration, and U+00E8 becomes itself, a unit that a CP949 target lacks.
// Above the BMP it has none.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t transliterate(uint32_t *translit_buf,
                                                                         uint32_t *translit_len,
                                                                         const uint32_t *units,
                                                                         int32_t units_length) {
    if (units_length < 4 || units[0] > 0xFFFF) return 0;
    const uint32_t u = units[0];
    if (u == 0x2603) {
        *translit_len = 0;
        return 1;
    }
    if (u == 0x00E8) {
        translit_buf[0] = u;
        *translit_len = 4;
        return 1;
    }
    static const char digits[] = "0123456789ABCDEF";
    translit_buf[0] = 'U';
    translit_buf[1] = '+';
    for (uint32_t i = 0; i < 4; ++i)
        translit_buf[2 + i] = static_cast<unsigned char>(digits[(u >> (12 - 4 * i)) & 0xF]);
    *translit_len = 6 * 4;
    return 1;
}

// A transliteration library for the host's tests: "EUR" for the euro sign, nothing else.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t transliterate(uint32_t *translit_buf,
                                                                         uint32_t *translit_len,
                                                                         const uint32_t *units,
                                                                         int32_t units_length) {
    if (units_length < 4 || units[0] != 0x20AC) return 0;
    translit_buf[0] = 'E';
    translit_buf[1] = 'U';
    translit_buf[2] = 'R';
    *translit_len = 3 * 4;
    return 1;
}

// A stand-in transliteration library for the tests: it has a transliteration for no character.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t transliterate(uint32_t *translit_buf,
                                                                         uint32_t *translit_len,
                                                                         const uint32_t *units,
                                                                         int32_t units_length) {
    (void)translit_buf;
    (void)translit_len;
    (void)units;
    (void)units_length;
    return 0;
}

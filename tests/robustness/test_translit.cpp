// A transliteration library for the tests: "U+XXXX" for characters of the BMP, the character
// itself for Latin-1 letters (which the CP949 target lacks, so the engine falls back to its
// replacement), nothing for the euro sign, and no transliteration above the BMP. It counts its
// calls, from any number of threads at once.
#include <atomic>
#include <cstdint>

namespace {
std::atomic<uint64_t> calls{0};
}

extern "C" __attribute__((visibility("default"))) uint32_t transliterate(uint32_t *translit_buf,
                                                                         uint32_t *translit_len,
                                                                         const uint32_t *units,
                                                                         int32_t units_length) {
    calls.fetch_add(1, std::memory_order_relaxed);
    if (units_length < 4) return 0;
    const uint32_t u = units[0];
    if (u > 0xFFFF) return 0;
    if (u == 0x20AC) {
        *translit_len = 0;
        return 1;
    }
    if (u >= 0xA0 && u <= 0xFF) {
        translit_buf[0] = u;
        *translit_len = 4;
        return 1;
    }
    static const char digits[] = "0123456789ABCDEF";
    translit_buf[0] = 'U';
    translit_buf[1] = '+';
    for (int i = 0; i < 4; ++i)
        translit_buf[2 + i] = static_cast<uint32_t>(digits[(u >> (12 - 4 * i)) & 0xF]);
    *translit_len = 6 * 4;
    return 1;
}

extern "C" __attribute__((visibility("default"))) uint64_t test_translit_calls() {
    return calls.load(std::memory_order_relaxed);
}

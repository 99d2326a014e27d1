// The tests' transliteration library, with one rule for each way a transliteration can go: the
// euro sign becomes "EUR" (several units), the snowman U+2603 nothing (an empty
// transliteration), a character of U+00A0..U+00FF itself (a unit that a CP949 target lacks, so
// the engine falls back to its replacement), any other character of the BMP the six letters
// "U+XXXX" (its value in upper-case hex), and a character above the BMP none at all. It counts
// its calls, from any number of threads at once.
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
        translit_buf[0] = 'E';
        translit_buf[1] = 'U';
        translit_buf[2] = 'R';
        *translit_len = 3 * 4;
        return 1;
    }
    if (u == 0x2603) {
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
    for (uint32_t i = 0; i < 4; ++i)
        translit_buf[2 + i] = static_cast<unsigned char>(digits[(u >> (12 - 4 * i)) & 0xF]);
    *translit_len = 6 * 4;
    return 1;
}

extern "C" __attribute__((visibility("default"))) uint64_t test_translit_calls() {
    return calls.load(std::memory_order_relaxed);
}

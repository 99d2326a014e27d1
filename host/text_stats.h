// What a stretch of valid text holds, counted under one reading: characters, Hangul syllables,
// the syllables outside KS X 1001 (CP949's extended codes) and CP949's user-defined codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace icv {

struct TextStats {
    uint64_t chars = 0;
    uint64_t non_ascii = 0;
    uint64_t hangul = 0;       // syllables U+AC00..U+D7A3
    uint64_t extended = 0;     // of those, the ones that KS X 1001 lacks
    uint64_t user_defined = 0; // CP949 rows 0xC9 and 0xFE, U+F700..U+F7BB in Unicode

    // The syllables of KS X 1001, the 2,350 in everyday use.
    uint64_t common_hangul() const { return hangul - extended; }
    TextStats &operator+=(const TextStats &other);
};

// Counts `size` bytes of text that the CP949 reader accepts whole. CP949's table puts the
// 8,822 extended syllables in the codes with a byte below 0xA1 and KS X 1001's syllables in the
// rows 0xB0..0xC8, so the bytes tell.
void count_cp949(const unsigned char *text, size_t size, TextStats &stats);

// Which syllables are KS X 1001's: bit (s - U+AC00) for the syllable s.
struct CommonSyllables {
    uint64_t bits[(11172 + 63) / 64] = {};
    bool has(uint32_t syllable) const {
        uint32_t i = syllable - 0xAC00;
        return bits[i / 64] >> (i % 64) & 1;
    }
};

// Counts `size` bytes of text that the UTF-8 reader accepts whole.
void count_utf8(const unsigned char *text, size_t size, const CommonSyllables &common,
                TextStats &stats);

} // namespace icv

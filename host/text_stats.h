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

// What each character of U+0000..U+FFFF is to the counts: bit 0 a Hangul syllable, bit 1 one
// that KS X 1001 lacks, bit 2 a user-defined code.
struct CharacterKinds {
    uint8_t kind[0x10000] = {};
};
inline constexpr uint8_t KIND_HANGUL = 1, KIND_EXTENDED = 2, KIND_USER_DEFINED = 4;

// Counts `size` bytes of text that the UTF-8 reader accepts whole. (CP949 text is counted in
// the UTF-8 that its conversion writes: a character for each character, the syllables outside
// KS X 1001 for the extended codes, U+F700..U+F7BB for the user-defined codes.)
void count_utf8(const unsigned char *text, size_t size, const CharacterKinds &kinds,
                TextStats &stats);

} // namespace icv

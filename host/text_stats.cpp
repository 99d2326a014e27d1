#include "host/text_stats.h"

#include <cstring>

namespace icv {

TextStats &TextStats::operator+=(const TextStats &other) {
    chars += other.chars;
    non_ascii += other.non_ascii;
    hangul += other.hangul;
    extended += other.extended;
    user_defined += other.user_defined;
    return *this;
}

namespace {

// Whether the 8 bytes at `p` are all ASCII.
bool ascii_word(const unsigned char *p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

} // namespace

void count_cp949(const unsigned char *text, size_t size, TextStats &stats) {
    const unsigned char *p = text;
    const unsigned char *end = text + size;
    uint64_t chars = 0, non_ascii = 0, extended = 0, common = 0, user_defined = 0;
    // Without branches on the bytes, which Korean text (syllables and spaces) makes
    // unpredictable; p[1] is read for every character, so the last byte is left to the end.
    while (end - p >= 2) {
        if (end - p >= 8 && ascii_word(p)) {
            chars += 8;
            p += 8;
            continue;
        }
        unsigned lead = p[0];
        unsigned trail = p[1];
        unsigned high = lead >> 7;
        unsigned ext = high & (lead < 0xA1 || trail < 0xA1);
        extended += ext;
        common += high & !ext & (lead - 0xB0 <= 0xC8 - 0xB0);
        user_defined += high & (lead == 0xC9 || lead == 0xFE);
        non_ascii += high;
        ++chars;
        p += 1 + high;
    }
    if (p < end) ++chars; // a last byte on its own is ASCII, the text being valid
    stats.chars += chars;
    stats.non_ascii += non_ascii;
    stats.hangul += extended + common;
    stats.extended += extended;
    stats.user_defined += user_defined;
}

void count_utf8(const unsigned char *text, size_t size, const CommonSyllables &common,
                TextStats &stats) {
    size_t i = 0;
    while (i < size) {
        if (size - i >= 8 && ascii_word(text + i)) {
            stats.chars += 8;
            i += 8;
            continue;
        }
        unsigned first = text[i];
        if (first < 0x80) {
            ++stats.chars;
            ++i;
            continue;
        }
        ++stats.chars;
        ++stats.non_ascii;
        if (first >= 0xE0 && first <= 0xEF) {
            // Every Hangul syllable and every user-defined code has a three-byte form.
            uint32_t value =
                (first & 0x0F) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
            if (value >= 0xAC00 && value <= 0xD7A3) {
                ++stats.hangul;
                if (!common.has(value)) ++stats.extended;
            } else if (value >= 0xF700 && value <= 0xF7BB) {
                ++stats.user_defined;
            }
            i += 3;
            continue;
        }
        // A valid text has no stray continuation byte: skip to the next first byte.
        ++i;
        while (i < size && (text[i] & 0xC0) == 0x80)
            ++i;
    }
}

} // namespace icv

#include "host/text_stats.h"

#include <bit>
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

constexpr uint64_t HIGH_BITS = 0x8080808080808080u;
constexpr uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Fu;

// The number of bytes of `bits` whose high bit is set, no other bit being set: one multiply,
// where popcount would be a call without the machine's popcnt instruction.
uint64_t high_bits(uint64_t bits) {
    return ((bits >> 7) * 0x0101010101010101u) >> 56;
}

void count_three_byte_form(const unsigned char *at, const CharacterKinds &kinds, uint64_t &hangul,
                           uint64_t &extended, uint64_t &user_defined) {
    uint32_t value = (at[0] & 0x0Fu) << 12 | (at[1] & 0x3Fu) << 6 | (at[2] & 0x3Fu);
    uint32_t kind = kinds.kind[value];
    hangul += kind & KIND_HANGUL;
    extended += (kind & KIND_EXTENDED) >> 1;
    user_defined += (kind & KIND_USER_DEFINED) >> 2;
}

} // namespace

void count_utf8(const unsigned char *text, size_t size, const CharacterKinds &kinds,
                TextStats &stats) {
    // Eight bytes at a time: a character begins at each byte that is no continuation byte
    // (10xxxxxx), and only the first bytes of three-byte forms (1110xxxx: all of Hangul, and the
    // user-defined codes) are decoded and looked up.
    uint64_t chars = 0, non_ascii = 0, hangul = 0, extended = 0, user_defined = 0;
    size_t i = 0;
    for (; i + 8 + 2 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, sizeof w);
        uint64_t continuation = w & ~(w << 1) & HIGH_BITS;
        chars += 8 - high_bits(continuation);
        non_ascii += high_bits(w & (w << 1) & HIGH_BITS);
        // The bytes whose high four bits are 1110: zero bytes of x, found exactly.
        uint64_t x = (w & 0xF0F0F0F0F0F0F0F0u) ^ 0xE0E0E0E0E0E0E0E0u;
        uint64_t leads = ~(((x & LOW_SEVEN) + LOW_SEVEN) | x | LOW_SEVEN);
        for (; leads != 0; leads &= leads - 1)
            count_three_byte_form(text + i + std::countr_zero(leads) / 8, kinds, hangul, extended,
                                  user_defined);
    }
    for (; i < size; ++i) {
        chars += (text[i] & 0xC0) != 0x80;
        non_ascii += text[i] >= 0xC0;
        // The text is valid: a first byte of a three-byte form has its two other bytes.
        if ((text[i] & 0xF0) == 0xE0)
            count_three_byte_form(text + i, kinds, hangul, extended, user_defined);
    }
    stats.chars += chars;
    stats.non_ascii += non_ascii;
    stats.hangul += hangul;
    stats.extended += extended;
    stats.user_defined += user_defined;
}

} // namespace icv

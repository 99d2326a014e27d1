// The constant tables of the steps to and from the C library's internal form: MS-CP949's
// characters that the pair modules convert one to one without an error, made from the
// encoding's own tables while the bridge compiles. Every entry is what a module writes for its
// character; what has no entry (0) is the module's to decide. CP949's two more characters (the
// euro and registered signs) have none, so the one pair of tables serves both encodings.
#pragma once

#include <stdint.h>

namespace icv_gconv {

// The value of every pair led by 0x80..0xFF, at ((lead - 0x80) << 8 | trail), and after them the
// value of every byte below 0x80 before any other, at (0x8000 | byte << 8 | next), itself: one
// load for either kind, at (lead << 8 | next) ^ 0x8000; 128 KiB.
struct PairValues {
    uint16_t value[0x100 << 8];
};

// The CP949 bytes of every value of the BMP that has a pair, and of ASCII, ready to store: the
// bytes in output order (the lead first), a single byte twice, so that a character is one 16-bit
// store whose second byte the next character overwrites when there is one. The first byte tells
// the length, since only a pair's lead is 0x80 or above. Every other value (U+FFFF among them)
// has UNKNOWN_CODE, whose first byte begins no code. 128 KiB.
struct CodeBytes {
    unsigned char bytes[2];
};
struct ValueCodes {
    CodeBytes code[0x10000];
};
inline constexpr unsigned char UNKNOWN_LEAD = 0xFF;

extern const PairValues cp949_pair_values;
extern const ValueCodes cp949_value_codes;

} // namespace icv_gconv

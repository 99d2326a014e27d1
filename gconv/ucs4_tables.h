// The constant tables of the steps to and from the C library's internal form: MS-CP949's
// characters that the pair modules convert one to one without an error, made from the
// encoding's own tables while the bridge compiles. Every entry is what a module writes for its
// character; what has no entry (0, or UNKNOWN_CODE) is the module's to decide. CP949's two more
// characters (the euro and registered signs) have none, so the one pair of tables serves both
// encodings.
#pragma once

#include <stdint.h>

namespace icv_gconv {

// The value of every pair led by 0x80..0xFF, at ((lead - 0x80) << 8 | trail), and after them the
// value of every byte below 0x80 before any other, at (0x8000 | byte << 8 | next), itself: one
// load for either kind, at (lead << 8 | next) ^ 0x8000; 128 KiB.
struct PairValues {
    uint16_t value[0x100 << 8];
};

// The CP949 code of every value of the BMP that has a pair, and of ASCII, ready to store: the 16
// bits whose bytes in memory are the code's in output order (the lead first), a single byte twice,
// so that a character is one 16-bit store; the second byte of a single one is overwritten by the
// next character or left past the output, within its room. The first byte tells the length, since
// only a pair's lead is 0x80 or above. Every other value has UNKNOWN_CODE, whose bytes FF FF begin
// no code. 128 KiB.
struct ValueCodes {
    uint16_t code[0x10000];
};
inline constexpr uint16_t UNKNOWN_CODE = 0xFFFF;

extern const PairValues cp949_pair_values;
extern const ValueCodes cp949_value_codes;

} // namespace icv_gconv

#include <iterator>

#include "fuzz/conversion_driver.h"
#include "fuzz/fuzz_checks.h"

namespace {

// Pieces of hex forms and their near misses, and CP949 characters that meet the restore on its
// failure paths: a two-byte character, a stray lead before a line feed, the full-width I, a pair
// without a mapping, a user-defined character, a NUL, a lone lead byte (which pairs with what
// follows) and 0xFF, which begins no character.
const char *const TOKENS[] = {
    "IL--",     "NI--",     "IL-",      "NI-",      "IL",       "NI",     "I",      "L",    "N",
    "-",        "0",        "9",        "A",        "F",        "a",      "f",      "G",    "x",
    "C9",       "41",       "00",       "IL--C9",   "NI--41",   "IL--c9", "il--C9", "IL-_", " ",
    "\xB0\xA1", "\x81\x0A", "\xA3\xC9", "\xA2\xE6", "\xC9\xA1", "\xB0",   "\xFF",
};
constexpr size_t TOKEN_COUNT = std::size(TOKENS);

} // namespace

// Two bytes of flags, one byte that picks the from-hex flags (one of them is always set), the
// schedule, then one token per byte; 0xFF stands for a NUL, which a C string cannot hold.
std::string check_hex_restore(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    uint32_t flags = in.u16();
    switch (in.u8() % 3) {
    case 0:
        flags |= ILLEGAL_FROM_HEX;
        break;
    case 1:
        flags |= NON_ID_FROM_HEX;
        break;
    default:
        flags |= ILLEGAL_FROM_HEX | NON_ID_FROM_HEX;
        break;
    }
    const Schedule schedule = Schedule::read(in);
    std::string input;
    while (in.left() > 0) {
        const uint8_t b = in.u8();
        if (b == 0xFF)
            input += '\0';
        else
            input += TOKENS[b % TOKEN_COUNT];
    }
    return check_split_invariance(flags, StateSetup{}, input, schedule);
}

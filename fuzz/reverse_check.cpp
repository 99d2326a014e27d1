#include <iterator>

#include "fuzz/conversion_driver.h"
#include "fuzz/fuzz_checks.h"

namespace {

// UTF-8 pieces that meet the reverse pair on every path: characters that CP949 has (Hangul, a
// symbol, Hanja, the first and last user-defined values), characters that it lacks (the euro
// and registered signs, U+F7BC, an emoji, a surrogate, U+FFFE, five- and six-byte forms),
// overlong forms, stray and truncated sequences, bytes that never begin one, and the pieces of
// hex forms, and conjoining jamo.
const char *const PIECES[] = {
    "\xEA\xB0\x80",             // U+AC00
    "\xEB\x98\xA0",             // U+B620, an extended syllable
    "\xE3\x80\x80",             // U+3000
    "\xE5\xA4\xA7",             // U+5927
    "\xC2\xA1",                 // U+00A1
    "\xEF\x9C\x80",             // U+F700
    "\xEF\x9E\xBB",             // U+F7BB
    "\xEF\x9E\xBC",             // U+F7BC
    "\xE2\x82\xAC",             // U+20AC
    "\xC2\xAE",                 // U+00AE
    "\xC3\xA9",                 // U+00E9
    "\xF0\x9F\x98\x80",         // U+1F600
    "\xED\xA0\x80",             // U+D800
    "\xEF\xBF\xBE",             // U+FFFE
    "\xF8\x88\x80\x80\x80",     // 0x200000
    "\xFD\xBF\xBF\xBF\xBF\xBF", // 0x7FFFFFFF
    "\xE0\x80\xAF",             // overlong U+002F
    "\xC0\xAF",                 // overlong U+002F
    "\xF0\x80\x80\x80",         // overlong U+0000
    "\xE1\x84\x80",             // U+1100, a Hangul L (conjoining jamo compose into syllables)
    "\xE1\x85\xA1",             // U+1161, a V
    "\xE1\x86\xA8",             // U+11A8, a T
    "\xE1\x84\x92",             // U+1112, the last L
    "\xE1\x85\xB6",             // U+1176, an archaic V
    "\x80",
    "\xBF",
    "\xC3",
    "\xE3\x81",
    "\xF0\x9F\x98",
    "\xFE",
    "\xFF",
    "\xF8",
    "\xFC\x80",
    "IL--",
    "NI--",
    "IL-",
    "NI-",
    "C9",
    "e2",
    "IL--C9",
    "NI--E2",
    "IL--00",
};
constexpr size_t PIECE_COUNT = std::size(PIECES);

} // namespace

// Two bytes of flags, a byte that may repeat the input, the schedule, then the input: a byte
// below 0x80 stands for itself, any other for one of the pieces.
std::string check_reverse(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    const uint32_t flags = in.u16();
    const uint8_t repeat = in.u8();
    const Schedule schedule = Schedule::read(in);
    std::string input;
    while (in.left() > 0) {
        const uint8_t b = in.u8();
        if (b < 0x80)
            input += static_cast<char>(b);
        else
            input += PIECES[(b - 0x80) % PIECE_COUNT];
    }
    return check_split_invariance(flags, StateSetup{}, repeat_input(input, repeat), schedule);
}

// The CP949 characters that all three converters decode to the same Unicode value, found by
// decoding every two-byte code with the C library and with ICU. The corpora are built from these
// alone, so that every converter sees input it can convert and the outputs can be compared.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct Cp949Repertoire {
    // CP949 code (lead * 256 + trail, or the ASCII byte) of each BMP code point; 0 for none.
    std::vector<uint16_t> code_of = std::vector<uint16_t>(0x10000, 0);
    // Two-byte codes in ascending order: every one, the KS X 1001 Hangul syllables (leads
    // 0xB0..0xC8, trails 0xA1..0xFE) and the extended Hangul syllables outside KS X 1001.
    std::vector<uint16_t> double_byte;
    std::vector<uint16_t> ksx1001_hangul;
    std::vector<uint16_t> extended_hangul;
};

// Built once, on first use. Prints a warning to stderr when the Hangul counts are not the 2,350
// and 8,822 that CP949 has.
const Cp949Repertoire &common_repertoire();

} // namespace bench

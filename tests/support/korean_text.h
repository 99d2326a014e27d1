// Korean text for tests, of the size a test asks for on every machine: the lines shipped in
// tests/support/korean_lines.txt and the translations of the Korean message catalogues that the
// machine happens to carry, repeated as often as the size needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace icv_test {

// The translations in `mo`, the catalogue header left out, plural forms one string each.
// Returns nothing for a file that is not a catalogue or whose charset is not UTF-8.
std::vector<std::string> mo_translations(const std::string &mo);

// At least `min_bytes` of UTF-8, whole lines: the shipped lines, then the translations of
// /usr/share/locale/ko/LC_MESSAGES/*.mo (in file name order, newlines inside a message made
// spaces), from the start again until the size is reached.
std::string korean_text_utf8(size_t min_bytes);

} // namespace icv_test

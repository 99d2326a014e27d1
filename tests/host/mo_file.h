// The translated strings of a gettext message catalogue (.mo file).
#pragma once

#include <string>
#include <vector>

namespace icv_test {

// The translations in `mo`, the catalogue header left out, plural forms one string each.
// Returns nothing for a file that is not a catalogue or whose charset is not UTF-8.
std::vector<std::string> mo_translations(const std::string &mo);

} // namespace icv_test

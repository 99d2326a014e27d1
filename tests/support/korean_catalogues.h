// The Korean message catalogues installed on this machine, read as test text: the translated
// strings of gettext catalogues (.mo files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace icv_test {

// The translations in `mo`, the catalogue header left out, plural forms one string each.
// Returns nothing for a file that is not a catalogue or whose charset is not UTF-8.
std::vector<std::string> mo_translations(const std::string &mo);

// The translations of /usr/share/locale/ko/LC_MESSAGES/*.mo (in file name order), in UTF-8, one
// message per line (newlines inside a message become spaces), stopping once `max_bytes` is
// reached; empty when there are none.
std::string korean_messages_utf8(size_t max_bytes = SIZE_MAX);

} // namespace icv_test

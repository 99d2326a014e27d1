// Reading the strings of a compiled GNU message catalogue (.mo file).
#pragma once

#include <string>
#include <vector>

namespace bench {

struct MoStrings {
    std::vector<std::string> originals;    // msgid, every plural form on its own
    std::vector<std::string> translations; // msgstr, every plural form on its own
};

// Appends the strings of the catalogue at `path` to `out`, without the header entry. Returns
// false, adding nothing, when the file cannot be read, is no catalogue or is not in UTF-8.
bool read_mo_strings(const std::string &path, MoStrings &out);

} // namespace bench

// Checking, before timing, that the converters turn the same input into the same output.
#pragma once

#include <string>
#include <vector>

namespace bench {

// True when `got` equals `expected`; otherwise reports the first difference to stderr.
bool same_output(const std::string &case_name, const char *who, const char *reference,
                 const std::vector<unsigned char> &got, const std::vector<unsigned char> &expected);

// The module's output under ILLEGAL_TO_HEX with the hex form of each illegal pair turned into
// U+FFFD, which is what the peers write for it.
std::vector<unsigned char> hex_forms_to_replacement(const std::vector<unsigned char> &out);

} // namespace bench

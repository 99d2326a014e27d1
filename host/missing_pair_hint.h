// A hint for illegal input that another table of the same code page maps.
#pragma once

#include <string>
#include <string_view>

namespace icv {

// The hint for the illegal bytes `bytes` read as `source`, or empty when there is none: the euro
// and registered signs (0xA2E6, 0xA2E7), which MS-CP949 leaves out and CP949 maps.
std::string missing_pair_hint(std::string_view source, std::string_view bytes);

} // namespace icv

/*
 * Answers only for the source name MS-CP949 and an exact match with one of two double-byte codes;
 * any other name or byte string yields an empty string.
 */
#include "host/missing_pair_hint.h"

namespace icv {

std::string missing_pair_hint(std::string_view source, std::string_view bytes) {
    if (source != "MS-CP949") return {};
    const char *sign = bytes == "\xA2\xE6"   ? "the euro sign"
                       : bytes == "\xA2\xE7" ? "the registered sign"
                                             : nullptr;
    if (sign == nullptr) return {};
    return std::string("in CP949 these bytes are ") + sign +
           ", which MS-CP949 leaves out: convert with -f CP949 to map it";
}

} // namespace icv

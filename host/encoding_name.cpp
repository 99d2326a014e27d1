/*
 * Joins two encoding names into a module file name and takes such a name apart again. Both
 * directions rest on name_char refusing '%', which leaves that character free to separate the
 * names.
 */
#include "host/encoding_name.h"

namespace icv {

namespace {

constexpr std::string_view MODULE_SUFFIX = ".so";

bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

} // namespace

bool valid_encoding_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (!name_char(c)) return false;
    return true;
}

// Joins the names unchecked; a caller with a name from outside has to pass it through
// valid_encoding_name first.
std::string module_file_name(std::string_view from, std::string_view to) {
    std::string name;
    name.reserve(from.size() + to.size() + 1 + MODULE_SUFFIX.size());
    name.append(from).append("%").append(to).append(MODULE_SUFFIX);
    return name;
}

std::optional<EncodingPair> parse_module_file_name(std::string_view file_name) {
    if (!file_name.ends_with(MODULE_SUFFIX)) return std::nullopt;
    file_name.remove_suffix(MODULE_SUFFIX.size());
    // "UTF-8%CP949.so" splits into UTF-8 and CP949. A second '%' would land in `to`, which
    // valid_encoding_name then refuses.
    auto percent = file_name.find('%');
    if (percent == std::string_view::npos) return std::nullopt;
    std::string_view from = file_name.substr(0, percent);
    std::string_view to = file_name.substr(percent + 1);
    if (!valid_encoding_name(from) || !valid_encoding_name(to)) return std::nullopt;
    return EncodingPair{std::string(from), std::string(to)};
}

} // namespace icv

// Encoding names as they appear in the file names of pair modules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace icv {

// The name of UTF-8 in module file names.
inline constexpr std::string_view UTF8_NAME = "UTF-8";

// An encoding name becomes part of a path, so it may hold only ASCII letters, digits, '-', '_'
// and '.', must not be empty and must not be "." or "..": no name can reach outside the module
// directory.
bool valid_encoding_name(std::string_view name);

// The file name of the module that converts from `from` to `to`: "FROM%TO.so".
std::string module_file_name(std::string_view from, std::string_view to);

struct EncodingPair {
    std::string from;
    std::string to;
    bool operator==(const EncodingPair &) const = default;
    auto operator<=>(const EncodingPair &) const = default;
};

// The pair that a module file name stands for, or nothing when the name is not "FROM%TO.so" with
// two valid encoding names.
std::optional<EncodingPair> parse_module_file_name(std::string_view file_name);

} // namespace icv

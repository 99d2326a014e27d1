// The names users give encodings: aliases, any letter case, and the iconv(1) suffixes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/encoding_name.h"

namespace icv {

// A name with its suffixes taken off: "UTF-8//TRANSLIT//IGNORE" is UTF-8 with both.
struct NameWithSuffixes {
    std::string name;
    bool ignore = false;   // //IGNORE: drop what cannot be converted, as -c does
    bool translit = false; // //TRANSLIT: transliterate characters the target lacks
};

// Splits off the suffixes, which may follow "//" one by one ("//A//B") or as a list ("//A,B"),
// in any letter case. Returns nothing when a suffix is not one of the two.
std::optional<NameWithSuffixes> split_suffixes(std::string_view given);

// How a name given by the user was resolved.
struct ResolvedName {
    std::string canonical;    // the name in the module file names
    bool source_only = false; // an alias that may name the input only
};

// The canonical name for `name`: an alias of the table first, then the name of an encoding that
// the modules in `available` convert, compared without regard to letter case; else `name` as it
// was given. The result comes from the table or from a module file name, or is `name` itself, so
// it is a valid encoding name whenever `name` is one.
ResolvedName resolve_encoding_name(std::string_view name,
                                   const std::vector<EncodingPair> &available);

// The aliases of a canonical name, for --help and messages ("CP949, UHC, ...").
std::vector<std::string_view> aliases_of(std::string_view canonical);

} // namespace icv

// Which pair module converts the encodings that the user named.
#pragma once

#include <string>
#include <string_view>

#include "host/encoding_name.h"
#include "host/module_loader.h"

namespace icv {

// The canonical names of the module in `dir` that converts `from` to `to`, with aliases and
// letter case resolved (see encoding_alias.h). Names are checked before they are resolved, and
// what they resolve to is a name from the alias table or from a module file, or the name
// itself. Throws LoadError when a name is invalid or no module converts the pair; the message
// then says what --list would offer.
EncodingPair choose_pair(const std::string &dir, std::string_view from, std::string_view to);

} // namespace icv

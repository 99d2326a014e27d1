// Where the pair modules are looked for.
#pragma once

#include <optional>
#include <string>

namespace icv {

// The module directory, first found of: the directory given on the command line; the environment
// variable ICV_MODULE_DIR; the module directory beside the executable (bin/../lib/iconv, as the
// build tree and an install both lay it out), when it exists; the installed default. In a
// set-user-ID or set-group-ID run, only the installed default (a directory given on the command
// line is reported as not honoured).
std::string find_module_dir(const std::optional<std::string> &given);

// The module directory relative to the executable's own directory, e.g. "../lib/iconv".
std::string module_dir_beside_executable();

} // namespace icv

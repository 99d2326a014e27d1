// Whether a module directory or module file may be trusted with code that runs in icvconv.
#pragma once

#include <optional>
#include <string>

namespace icv {

// Why `path` (a module directory or a module file, links followed) is not to be trusted: it
// belongs to a user other than root and the one icvconv runs as, or its group or others may
// write it. Anyone who can change it could put code into every run that loads from it, as the
// dynamic loader of a set-user-ID program trusts only directories that root alone may change.
// The message names the path and says what to do. Nothing when it is trusted, or when it cannot
// be examined (loading it then reports why).
std::optional<std::string> untrusted_module_path(const std::string &path);

// Whether the process runs with rights that its caller lacks (set-user-ID, set-group-ID, file
// capabilities); its caller then chooses no module directory.
bool runs_privileged();

} // namespace icv

// Completing a copy back into an output file that a crash cut short.
#pragma once

#include <string>

namespace icv {

enum class Recovery { nothing, completed };

// Looks for the record of a copy back into the file at `path` (beside the name, else in
// $TMPDIR) and, when one is there for that very file, says so and completes the copy from the
// aside copy. Records of other users or other files are left alone, with a message. Throws
// OutputError when the copy cannot be completed.
Recovery recover(const std::string &path);

} // namespace icv

// Where the output of -o goes on disk, and the temporary files beside it.
#pragma once

#include <string>

namespace icv {

// The file that writing `path` reaches: symbolic links are followed, also a last one that points
// to a file that does not exist yet (which writing creates). `path` itself when it is no link,
// or when the links loop.
std::string follow_links(const std::string &path);

std::string directory_of(const std::string &path);
std::string base_of(const std::string &path);

// Creates a new temporary file "DIR/.BASE.icvconv-XXXXXX", readable by its owner only, and opens
// it for reading and writing. Returns the descriptor and stores the name in `created`, or
// returns -1 with errno set.
int create_temp_file(const std::string &dir, const std::string &base, std::string &created);

// The directory for temporary files: $TMPDIR, else /tmp.
std::string temp_directory();

} // namespace icv

// Where the output of -o goes on disk, and the temporary files beside it. Files are reached
// through a descriptor of their directory, so that every step works on the directory that the
// kernel found for the user's path, with the kernel's own rules for links.
#pragma once

#include <string>

namespace icv {

std::string directory_of(const std::string &path);
std::string base_of(const std::string &path);

// Opens the directory `path` for the *at calls: for reading where the user may, else as a bare
// path. Returns the descriptor, or -1 with errno set.
int open_directory(const std::string &path);

// Creates a new file ".BASE.icvconv-XXXXXX" in the directory `dir`, readable by its owner only,
// and opens it for reading and writing. Returns the descriptor and stores the name in `created`,
// or returns -1 with errno set.
int create_temp_file(int dir, const std::string &base, std::string &created);

// The directory for temporary files: $TMPDIR, else /tmp.
std::string temp_directory();

} // namespace icv

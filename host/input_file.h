// An input named on the command line, open for reading: "-" is standard input, which stays
// open; a file is opened and closed with this object, whichever way its scope is left.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "host/descriptor.h"

namespace icv {

struct InputFile {
    explicit InputFile(const std::string &file)
        : is_stdin(file == "-"), name(is_stdin ? "(standard input)" : file),
          opened(is_stdin ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC)),
          fd(is_stdin ? STDIN_FILENO : opened.get()) {}

    const bool is_stdin;
    const std::string name; // as messages name it
    Descriptor opened;      // the file's own; none for standard input
    const int fd;           // -1 when the file cannot be opened, errno saying why
};

} // namespace icv

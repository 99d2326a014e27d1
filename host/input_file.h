// An input named on the command line, open for reading: "-" is standard input, which stays
// open; a file is opened and closed with this object, whichever way its scope is left.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>

#include "host/descriptor.h"
#include "host/diagnostics.h"

namespace icv {

// The file open for reading; -1 with errno EISDIR for a directory, which open(2) would give and
// read(2) only then refuse.
inline int open_input(const std::string &file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        fd = -1;
        errno = EISDIR;
    }
    return fd;
}

struct InputFile {
    explicit InputFile(const std::string &file)
        : is_stdin(file == "-"), name(is_stdin ? "(standard input)" : file),
          opened(is_stdin ? -1 : open_input(file)), fd(is_stdin ? STDIN_FILENO : opened.get()),
          error(fd < 0 ? errno : 0) {}

    // Whether the input can be read; when it cannot, says why, as every command does.
    bool usable() const {
        if (fd < 0) report(name + ": " + std::strerror(error));
        return fd >= 0;
    }

    const bool is_stdin;
    const std::string name; // as messages name it
    Descriptor opened;      // the file's own; none for standard input
    const int fd;           // -1 when the file cannot be opened
    const int error;        // why it cannot, an errno value
};

} // namespace icv

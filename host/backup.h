// The original of a file that -i converts, kept beside it under the name FILE + SUFFIX.
#pragma once

#include <sys/stat.h>

#include <string>

#include "host/descriptor.h"

namespace icv {

class Backup {
  public:
    // For the file at `path`, open as `fd` (for reading) and described by `st`. A backup that is
    // there already is kept when it holds what the file holds (a run cut short before it
    // replaced the file leaves one), and is never overwritten otherwise: throws OutputError,
    // which says so. Throws OutputError as well when the name cannot be looked at.
    Backup(const std::string &path, const std::string &suffix, int fd, const struct stat &st);

    // Makes the backup, on disk when this returns, unless one is there already: a hard link to
    // the file when `replaced` (the converted text becomes a new file under the file's name,
    // and the link keeps the old one whole), else a copy (the file itself is overwritten). A
    // file system without hard links gets a copy too. Throws OutputError.
    void make(bool replaced);

    const std::string &name() const { return shown_; }

  private:
    enum class Found { nothing, same_file, same_content };
    // Copies the file to a new file, which then takes the backup's name: added beside the
    // other names (`over` false), or in place of a link to the file itself.
    void copy(bool over);
    [[noreturn]] void fail(const std::string &why) const;

    std::string shown_; // the backup's path, for messages
    Descriptor dir_;
    std::string file_base_;
    std::string base_; // the backup's name in dir_
    int fd_;
    struct stat file_;
    Found found_ = Found::nothing;
};

} // namespace icv

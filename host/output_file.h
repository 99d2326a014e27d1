// Where icvconv writes: standard output, or a file that is replaced only when all went well.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/descriptor.h"
#include "host/output_map.h"
#include "host/sink.h"

namespace icv {

// Writing the output failed (disk full, a closed pipe); the message names the output and the
// reason, and `error` is the errno.
class WriteError : public std::runtime_error {
  public:
    WriteError(const std::string &message, int error) : std::runtime_error(message), error(error) {}
    int error;
};

// The output cannot be created, or the finished output cannot take the place of the old file.
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Output final : public PlacedSink {
  public:
    // Standard output.
    Output();
    // The file at `path`, opened the way any program opens it, so that the system's rules for
    // symbolic links hold (links in sticky world-writable directories, fs.protected_symlinks).
    // A device or a pipe is written directly. A regular file, or a file that does not exist yet,
    // gets its new content only when commit() is called, and so may be an input of the same run:
    // - when a rename keeps everything that identifies the file (its only link, the user's own,
    //   named directly rather than through a symbolic link, in a directory the user may write,
    //   no ACLs or other extended attributes), the new content is written to a temporary file
    //   beside it, which commit() renames into place;
    // - otherwise it is written aside (beside the name, or in $TMPDIR when that directory cannot
    //   be written), and commit() copies it back into the file that was opened, which so keeps
    //   its inode, links, owner, mode and ACLs. A dangling link makes the file it names, as
    //   writing through it would, and that file is then written this way.
    // A file that the user may not write is refused, as is a directory. Throws OutputError.
    explicit Output(const std::string &path);
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~Output();

    // Throws WriteError.
    void write(const char *data, size_t size) override;
    // The temporary file of -o (or the aside copy) takes pieces at their places, through a
    // mapping, when it is in memory (tmpfs); other files, standard output and devices take them
    // in order.
    std::optional<uint64_t> place(uint64_t reach) override;
    void write_at(const char *data, size_t size, uint64_t offset) override;
    void placed(uint64_t end) override;
    void finish_placing(uint64_t end) override;
    // Finishes the output: closes it, and renames or copies the new content into place. Throws
    // WriteError when writing fails; if the copy back fails, the message names the file that
    // keeps the converted text. Throws OutputError when the rename fails.
    void commit();
    // Gives up: removes the temporary file and keeps the original.
    void discard() noexcept;

    // Whether commit() puts a new file in the old one's place, which keeps the old content
    // under any other name it has; otherwise it writes into the file that was opened.
    bool replaces_file() const { return mode_ == Mode::rename; }

    const std::string &name() const { return name_; }
    bool is_standard_output() const { return standard_output_; }

  private:
    enum class Mode { direct, rename, copy_back };
    void open_regular(int target_fd, bool renamable);
    bool make_temp(int dir, const std::string &dir_name);
    void copy_back();
    void replace();
    void start_writeback();

    std::string name_;       // for messages
    Descriptor dir_;         // the directory of the name that was given
    std::string base_;       // the name in it
    bool replaces_ = false;  // rename mode over a file that exists: its identity is in target_
    struct stat target_ {};  // the file that was opened
    Descriptor tmpdir_;      // $TMPDIR, when the aside copy is there
    int temp_dir_ = -1;      // the directory of the temporary file: dir_ or tmpdir_
    std::string temp_;       // the temporary file's name there, empty when writing directly
    std::string temp_shown_; // and its path, for messages
    Mode mode_ = Mode::direct;
    bool standard_output_ = false;
    int fd_ = -1; // where write() goes
    bool owns_fd_ = false;
    int target_fd_ = -1; // the original file, open for writing, for copy_back
    std::string record_; // the record of the copy back, in temp_dir_
    uint64_t written_ = 0;
    uint64_t place_ = 0;           // where the pieces written in place that are not placed() begin
    std::optional<OutputMap> map_; // the temporary file, for the pieces written in place
    uint64_t written_back_ = 0;    // where the writeback that write() started ends
};

} // namespace icv

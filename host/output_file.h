// Where icvconv writes: standard output, or a file that is replaced only when all went well.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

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

class Output final : public Sink {
  public:
    // Standard output.
    Output();
    // The file at `path`; symbolic links are followed, a dangling one to the file it names,
    // which is created. A device or a pipe is written directly. A regular file, or a file that
    // does not exist yet, gets its new content only when commit() is called, and so may be an
    // input of the same run:
    // - when a rename keeps everything that identifies the file (its only link, the user's own,
    //   in a directory the user may write, no ACLs or other extended attributes), the new
    //   content is written to a temporary file beside it, which commit() renames into place;
    // - otherwise it is written aside (beside the file, or in $TMPDIR when the directory cannot
    //   be written), and commit() copies it back into the same file, which so keeps its inode,
    //   links, owner, mode and ACLs.
    // A file that the user may not write is refused, as is a directory. Throws OutputError.
    explicit Output(const std::string &path);
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~Output();

    // Throws WriteError.
    void write(const char *data, size_t size) override;
    // Finishes the output: closes it, and renames or copies the new content into place. Throws
    // WriteError when writing fails; if the copy back fails, the message names the file that
    // keeps the converted text. Throws OutputError when the rename fails.
    void commit();
    // Gives up: removes the temporary file and keeps the original.
    void discard() noexcept;

    const std::string &name() const { return name_; }
    bool is_standard_output() const { return standard_output_; }

  private:
    enum class Mode { direct, rename, copy_back };
    void open_regular(int target_fd);
    void copy_back();

    std::string name_;   // for messages
    std::string target_; // the file that commit() replaces or overwrites
    std::string temp_;   // the temporary file, empty when writing directly
    Mode mode_ = Mode::direct;
    bool standard_output_ = false;
    int fd_ = -1; // where write() goes
    bool owns_fd_ = false;
    int target_fd_ = -1; // the original file, open for writing, for copy_back
    uint64_t written_ = 0;
    uint64_t written_back_ = 0; // where the writeback that write() started ends
};

} // namespace icv

// Where icvconv writes: standard output, or a file that is replaced only when all went well.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace icv {

// A write that failed (disk full, a closed pipe); the message names the output and the reason.
class WriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Output {
  public:
    // Standard output.
    Output();
    // The file at `path`. A regular file, or one that does not exist yet, is written through a
    // temporary file beside it, which commit() renames into place: the old content, which may be
    // an input of the same run, stays whole until the new one is complete. Anything else (a
    // device, a pipe) is written directly. Throws std::system_error when it cannot be created.
    explicit Output(const std::string &path);
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~Output();

    void write(const char *data, size_t size);
    // Finishes the output: closes it and renames the temporary file into place.
    void commit();
    // Gives up: removes the temporary file and keeps the original.
    void discard() noexcept;

    const std::string &name() const { return name_; }

  private:
    std::string name_;   // for messages
    std::string target_; // the file that commit() replaces
    std::string temp_;   // the temporary file, empty when writing directly
    int fd_ = -1;
    bool owns_fd_ = false;
};

} // namespace icv

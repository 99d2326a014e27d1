// The temporary file of -o mapped into memory, so that the threads of a run with several jobs
// copy their pieces into it side by side: the kernel takes one write at a time into a file,
// while faults on different pages of a mapping are served in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace icv {

// Writes all `size` bytes at `offset` of `fd`; 0 or the errno.
int write_all_at(int fd, const char *data, size_t size, uint64_t offset);

class OutputMap {
  public:
    // Maps the bytes [from, from + reach) of the regular file `fd`, which no other process
    // changes while the map lasts; nothing is mapped when the system refuses (an address-space
    // limit), and every write is then an ordinary one.
    OutputMap(int fd, uint64_t from, uint64_t reach);
    OutputMap(const OutputMap &) = delete;
    OutputMap &operator=(const OutputMap &) = delete;
    ~OutputMap();

    // Writes `size` bytes at `offset` of the file: copied into the mapping where they fall into
    // it and its pages can be had, written the ordinary way otherwise (which says why it
    // fails, as on a full disk). Several threads may call it at once. 0 or the errno.
    int write(const char *data, size_t size, uint64_t offset);
    // Whether the file was made longer than what was written, for the mapping.
    bool grown() const { return grown_; }

  private:
    int fd_;
    char *base_ = nullptr; // the file's offset `begin_`
    uint64_t begin_ = 0;
    uint64_t end_ = 0;
    size_t page_;
    std::mutex mutex_;  // for the size of the file, and the ordinary writes that change it
    uint64_t size_ = 0; // of the file
    bool grown_ = false;
};

} // namespace icv

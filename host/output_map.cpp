#include "host/output_map.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace icv {

namespace {

// The file grows in steps, so that few of the writes wait for it.
constexpr uint64_t GROWTH_STEP = uint64_t{64} << 20;

} // namespace

int write_all_at(int fd, const char *data, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return 0;
}

OutputMap::OutputMap(int fd, uint64_t from, uint64_t reach)
    : fd_(fd), page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    struct stat st;
    if (fstat(fd, &st) != 0 || reach > SIZE_MAX - page_) return;
    size_ = static_cast<uint64_t>(st.st_size);
    begin_ = from / page_ * page_;
    end_ = from + reach;
    // A shared mapping of a file takes address space, not memory; pages come with the writes.
    void *base = mmap(nullptr, end_ - begin_, PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd,
                      static_cast<off_t>(begin_));
    if (base != MAP_FAILED) base_ = static_cast<char *>(base);
}

OutputMap::~OutputMap() {
    if (base_) munmap(base_, end_ - begin_);
}

int OutputMap::write(const char *data, size_t size, uint64_t offset) {
    const uint64_t end = offset + size;
    if (base_ && offset >= begin_ && end <= end_) {
        bool mapped = true;
        {
            // A page past the end of the file cannot be touched.
            std::lock_guard lock(mutex_);
            if (end > size_) {
                uint64_t longer = std::min(end + GROWTH_STEP, end_);
                mapped = ftruncate(fd_, static_cast<off_t>(longer)) == 0;
                if (mapped) size_ = longer, grown_ = true;
            }
        }
        char *at = base_ + (offset - begin_);
        char *first = base_ + (offset - begin_) / page_ * page_;
        size_t span = static_cast<size_t>(at + size - first);
        // The pages are made present and writable first, so that a full disk or a lack of
        // memory fails here, and the ordinary write below says so, rather than a signal on the
        // copy.
        if (mapped && madvise(first, span, MADV_POPULATE_WRITE) == 0) {
            std::memcpy(at, data, size);
            // The pages stay in the file; the process lets go of them, so that its memory
            // stays small.
            madvise(first, span, MADV_DONTNEED);
            return 0;
        }
    }
    // Under the lock, since a write past the end makes the file longer.
    std::lock_guard lock(mutex_);
    int err = write_all_at(fd_, data, size, offset);
    if (err == 0) size_ = std::max(size_, end);
    return err;
}

} // namespace icv

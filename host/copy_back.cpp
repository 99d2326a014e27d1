#include "host/copy_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "host/recovery_record.h"

namespace icv {

namespace {

bool write_all_at(int fd, const char *data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Copies the bytes [begin, end) of `from` to the same place in `to`. Returns 0 or the errno.
int copy_range(int from, int to, uint64_t begin, uint64_t end) {
    std::vector<char> buffer(size_t{1} << 16);
    for (uint64_t offset = begin; offset < end;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - offset));
        ssize_t n = pread(from, buffer.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        if (!write_all_at(to, buffer.data(), static_cast<size_t>(n), static_cast<off_t>(offset)))
            return errno;
        offset += static_cast<uint64_t>(n);
    }
    return 0;
}

// Makes sure that the file has room for `size` bytes before any byte of it is overwritten, so
// that a full disk leaves it as it was. Returns 0 or the errno.
int reserve(const CopyBack &job, uint64_t old_size) {
    if (job.size == 0) return 0;
    if (fallocate(job.target, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(job.size)) == 0) return 0;
    int err = errno;
    if (err == EOPNOTSUPP || err == ENOSYS) {
        // A file system without it: what goes beyond the old end is written first, which
        // overwrites nothing.
        if (job.size <= old_size) return 0;
        err = copy_range(job.aside, job.target, old_size, job.size);
        if (err == 0 && fsync(job.target) != 0) err = errno;
        if (err == 0) return 0;
    }
    // Gives back what was reserved beyond the end; the content is as it was.
    (void)ftruncate(job.target, static_cast<off_t>(old_size));
    return err;
}

} // namespace

CopyBackResult copy_back(const CopyBack &job, bool record_exists) {
    struct stat st;
    if (fstat(job.target, &st) != 0) return {errno, false};
    if (!record_exists) {
        RecoveryRecord record{st.st_dev, st.st_ino, job.size, job.aside_name};
        if (int err = write_record(job.dir, job.record, record)) return {err, false};
    }
    if (int err = reserve(job, static_cast<uint64_t>(st.st_size))) {
        if (!record_exists) unlinkat(job.dir, job.record.c_str(), 0);
        return {err, false};
    }
    int err = copy_range(job.aside, job.target, 0, job.size);
    if (err == 0 && ftruncate(job.target, static_cast<off_t>(job.size)) != 0) err = errno;
    if (err == 0 && fsync(job.target) != 0) err = errno;
    if (err != 0) return {err, true};
    unlinkat(job.dir, job.record.c_str(), 0);
    return {};
}

} // namespace icv

#include "host/backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/output_file.h"
#include "host/output_path.h"
#include "host/temp_guard.h"

namespace icv {

namespace {

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads up to `size` bytes at `offset`; the count, or -1 with errno set.
ssize_t read_at(int fd, char *data, size_t size, off_t offset) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Whether the files `a` and `b` hold the same bytes. Returns 0 or the errno.
int same_content(int a, int b, bool &same) {
    std::vector<char> x(size_t{1} << 16), y(x.size());
    for (off_t offset = 0;; offset += static_cast<off_t>(x.size())) {
        ssize_t m = read_at(a, x.data(), x.size(), offset);
        ssize_t n = read_at(b, y.data(), y.size(), offset);
        if (m < 0 || n < 0) return errno;
        same = m == n && std::memcmp(x.data(), y.data(), static_cast<size_t>(m)) == 0;
        if (!same || m < static_cast<ssize_t>(x.size())) return 0;
    }
}

// Copies all of `from` to `to`. Returns 0 or the errno.
int copy_all(int from, int to) {
    std::vector<char> buffer(size_t{1} << 16);
    for (off_t offset = 0;;) {
        ssize_t n = read_at(from, buffer.data(), buffer.size(), offset);
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (const char *p = buffer.data(); n > 0;) {
            ssize_t w = write(to, p, static_cast<size_t>(n));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            p += w;
            n -= w;
            offset += w;
        }
    }
}

} // namespace

Backup::Backup(const std::string &path, const std::string &suffix, int fd, const struct stat &st)
    : shown_(path + suffix), file_base_(base_of(path)), base_(file_base_ + suffix), fd_(fd),
      file_(st) {
    dir_.reset(open_directory(directory_of(path)));
    if (dir_.get() < 0) fail(std::strerror(errno));
    struct stat there;
    if (fstatat(dir_.get(), base_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) fail(std::strerror(errno));
        return;
    }
    if (same_file(there, file_)) {
        found_ = Found::same_file;
        return;
    }
    bool same = false;
    if (S_ISREG(there.st_mode) && there.st_size == file_.st_size) {
        Descriptor other(openat(dir_.get(), base_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (other.get() < 0) fail(std::strerror(errno));
        if (int err = same_content(fd_, other.get(), same)) fail(std::strerror(err));
    }
    if (!same)
        fail("is there already and differs from " + path +
             "; remove it, or choose another suffix for --backup");
    found_ = Found::same_content;
}

void Backup::fail(const std::string &why) const {
    throw OutputError(shown_ + ": " + why);
}

void Backup::make(bool replaced) {
    if (found_ == Found::same_content) return;
    if (found_ == Found::same_file) {
        // The name is a link to the file itself, which a copy back would change as well.
        if (!replaced) copy(true);
        return;
    }
    if (!replaced) {
        copy(false);
        return;
    }
    if (linkat(dir_.get(), file_base_.c_str(), dir_.get(), base_.c_str(), 0) != 0) {
        if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP) fail(std::strerror(errno));
        copy(false);
        return;
    }
    struct stat linked;
    if (fstatat(dir_.get(), base_.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(linked, file_)) {
        unlinkat(dir_.get(), base_.c_str(), 0);
        fail("the file was replaced by another during the run");
    }
    if (fsync(dir_.get()) != 0 && errno != EBADF && errno != EINVAL) fail(std::strerror(errno));
}

void Backup::copy(bool over) {
    // Made under a name of its own and renamed or linked into place once it is whole on disk,
    // so that the backup's name never holds part of the file; no signal cuts that short.
    SignalHold hold;
    std::string temp;
    Descriptor out(create_temp_file(dir_.get(), base_, temp));
    if (out.get() < 0) fail(std::strerror(errno));
    int err = copy_all(fd_, out.get());
    if (err == 0) {
        // The file's group and mode where the group can be kept, else its owner's bits only;
        // and its times, as a backup made by cp -p has them.
        bool group_kept = fchown(out.get(), file_.st_uid, file_.st_gid) == 0;
        fchmod(out.get(), file_.st_mode & (group_kept ? 0777 : 0700));
        const timespec times[2] = {file_.st_atim, file_.st_mtim};
        futimens(out.get(), times);
        if (fsync(out.get()) != 0) err = errno;
    }
    bool moved = false;
    if (err == 0) {
        // Without `over`, a name that appeared in the meantime is not taken.
        moved = renameat2(dir_.get(), temp.c_str(), dir_.get(), base_.c_str(),
                          over ? 0 : RENAME_NOREPLACE) == 0;
        if (!moved && errno == EINVAL && !over) {
            // A file system without that flag: a link does not replace either.
            if (linkat(dir_.get(), temp.c_str(), dir_.get(), base_.c_str(), 0) != 0) err = errno;
        } else if (!moved) {
            err = errno;
        }
    }
    if (!moved) unlinkat(dir_.get(), temp.c_str(), 0);
    if (err == 0 && fsync(dir_.get()) != 0 && errno != EBADF && errno != EINVAL) err = errno;
    if (err != 0) fail("cannot be made: " + std::string(std::strerror(err)));
}

} // namespace icv

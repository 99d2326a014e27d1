#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/output_path.h"
#include "host/temp_guard.h"

namespace icv {

namespace {

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string why(int err) {
    return std::strerror(err);
}

// A directory the user cannot write: the file's new content is written elsewhere.
bool cannot_write_here(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

// Extended attributes that a new file would not have: ACLs, user attributes. Security labels
// are left out, since the system gives the new file its own.
bool has_extended_attributes(int fd) {
    char names[4096];
    ssize_t n = flistxattr(fd, names, sizeof names);
    if (n < 0) return errno == ERANGE; // too many to list: there are some
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1)
        if (std::strncmp(names + i, "security.", 9) != 0) return true;
    return false;
}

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

} // namespace

Output::Output() : name_("standard output"), standard_output_(true), fd_(STDOUT_FILENO) {}

Output::Output(const std::string &path) : name_(path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw OutputError(name_ + ": " + why(EISDIR));
        if (!S_ISREG(st.st_mode)) {
            fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0) throw OutputError(name_ + ": " + why(errno));
            owns_fd_ = true;
            return;
        }
        target_ = follow_links(path);
        // Opening it is the test of whether the user may write it, the way writing it in place
        // would be (iconv(1) refuses a read-only file too); root may.
        int target_fd = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (target_fd < 0) throw OutputError(name_ + ": " + why(errno));
        open_regular(target_fd);
        return;
    }
    if (errno != ENOENT) throw OutputError(name_ + ": " + why(errno));
    target_ = follow_links(path);
    int fd = create_temp_file(directory_of(target_), base_of(target_), temp_);
    if (fd < 0) throw OutputError("cannot create " + name_ + ": " + why(errno));
    fd_ = fd;
    owns_fd_ = true;
    guard_temp_file(temp_.c_str());
    fchmod(fd_, new_file_mode());
    mode_ = Mode::rename;
}

void Output::open_regular(int target_fd) {
    struct stat st;
    if (fstat(target_fd, &st) != 0) {
        int err = errno;
        close(target_fd);
        throw OutputError(name_ + ": " + why(err));
    }
    bool in_place = st.st_nlink > 1 || st.st_uid != geteuid() || has_extended_attributes(target_fd);
    if (!in_place) {
        int fd = create_temp_file(directory_of(target_), base_of(target_), temp_);
        if (fd >= 0) {
            fd_ = fd;
            owns_fd_ = true;
            guard_temp_file(temp_.c_str());
            // The new file takes the old one's group and mode; where the group cannot be kept,
            // the content is copied back instead. (fchmod comes second: fchown may clear the
            // set-user-ID bits.)
            if (fchown(fd_, st.st_uid, st.st_gid) == 0 && fchmod(fd_, st.st_mode & 07777) == 0) {
                close(target_fd);
                mode_ = Mode::rename;
                return;
            }
            fchmod(fd_, 0600); // an aside copy, read by no one else
        } else if (cannot_write_here(errno)) {
            in_place = true;
        } else {
            int err = errno;
            close(target_fd);
            throw OutputError("cannot create a temporary file for " + name_ + ": " + why(err));
        }
    }
    if (fd_ < 0) {
        int fd = create_temp_file(directory_of(target_), base_of(target_), temp_);
        if (fd < 0 && cannot_write_here(errno))
            fd = create_temp_file(temp_directory(), base_of(target_), temp_);
        if (fd < 0) {
            int err = errno;
            close(target_fd);
            throw OutputError("cannot create a temporary file for " + name_ + ": " + why(err));
        }
        fd_ = fd;
        owns_fd_ = true;
        guard_temp_file(temp_.c_str());
    }
    target_fd_ = target_fd;
    mode_ = Mode::copy_back;
}

Output::~Output() {
    discard();
}

void Output::write(const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            throw WriteError(name_ + ": write error: " + why(err), err);
        }
        data += n;
        size -= static_cast<size_t>(n);
        written_ += static_cast<uint64_t>(n);
    }
    // A temporary file goes to disk before commit() is done with it: starting that as it is
    // written leaves fsync() only the last part to wait for. Where the file system cannot,
    // fsync() does it all.
    constexpr uint64_t WRITEBACK_STEP = uint64_t{8} << 20;
    if (mode_ != Mode::direct && written_ - written_back_ >= WRITEBACK_STEP) {
        sync_file_range(fd_, static_cast<off_t>(written_back_),
                        static_cast<off_t>(written_ - written_back_), SYNC_FILE_RANGE_WRITE);
        written_back_ = written_;
    }
}

void Output::commit() {
    if (!owns_fd_) return;
    if (mode_ == Mode::copy_back) {
        copy_back();
        return;
    }
    // A file that replaces another is on disk before the rename; this also brings out write
    // errors that a file system reports late.
    if ((mode_ == Mode::rename && fsync(fd_) != 0) || close(fd_) != 0) {
        int err = errno;
        owns_fd_ = false;
        discard();
        throw WriteError(name_ + ": write error: " + why(err), err);
    }
    owns_fd_ = false;
    if (mode_ == Mode::direct) return;
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        discard();
        throw OutputError(name_ + ": cannot replace the file: " + why(err));
    }
    unguard_temp_file();
    temp_.clear();
}

void Output::copy_back() {
    // The aside copy is whole on disk before the original is touched.
    if (fsync(fd_) != 0) {
        int err = errno;
        discard();
        throw WriteError(name_ + ": write error: " + why(err), err);
    }
    // From here the original is overwritten: no signal may cut that short, and should it fail,
    // the aside copy is all there is of the converted text, so it stays.
    SignalHold hold;
    std::vector<char> buffer(size_t{1} << 16);
    int err = 0;
    for (uint64_t offset = 0; offset < written_ && err == 0;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), written_ - offset));
        ssize_t n = pread(fd_, buffer.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
        } else if (!write_all_at(target_fd_, buffer.data(), static_cast<size_t>(n),
                                 static_cast<off_t>(offset))) {
            err = errno;
        }
        offset += n > 0 ? static_cast<uint64_t>(n) : 0;
    }
    if (err == 0 && ftruncate(target_fd_, static_cast<off_t>(written_)) != 0) err = errno;
    if (err == 0 && fsync(target_fd_) != 0) err = errno;
    if (close(target_fd_) != 0 && err == 0) err = errno;
    target_fd_ = -1;
    close(fd_);
    fd_ = -1;
    owns_fd_ = false;
    unguard_temp_file();
    if (err != 0) {
        std::string kept = std::move(temp_);
        temp_.clear();
        throw WriteError(name_ + ": cannot copy the converted text back: " + why(err) +
                             "; it is kept in " + kept,
                         err);
    }
    unlink(temp_.c_str());
    temp_.clear();
}

void Output::discard() noexcept {
    if (owns_fd_) close(fd_);
    owns_fd_ = false;
    fd_ = -1;
    if (target_fd_ >= 0) close(target_fd_);
    target_fd_ = -1;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        unguard_temp_file();
        temp_.clear();
    }
}

} // namespace icv

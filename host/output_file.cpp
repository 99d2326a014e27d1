#include "host/output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/copy_back.h"
#include "host/output_map.h"
#include "host/output_path.h"
#include "host/recovery_record.h"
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

// Whether `a` and `b` are the same file.
bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

Output::Output() : name_("standard output"), standard_output_(true), fd_(STDOUT_FILENO) {}

Output::Output(const std::string &path) : name_(path), base_(base_of(path)) {
    dir_.reset(open_directory(directory_of(path)));
    if (dir_.get() < 0) throw OutputError("cannot create " + name_ + ": " + why(errno));
    if (base_.empty() || base_ == "." || base_ == "..")
        throw OutputError(name_ + ": " + why(EISDIR));
    // The kernel follows a symbolic link here by its own rules, and refuses where they say so.
    int fd = openat(dir_.get(), base_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        struct stat link;
        if (fstatat(dir_.get(), base_.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            // Nothing there: a new file, renamed into place at the end.
            if (!make_temp(dir_.get(), directory_of(path)))
                throw OutputError("cannot create " + name_ + ": " + why(errno));
            fchmod(fd_, new_file_mode());
            mode_ = Mode::rename;
            return;
        }
        // A dangling link: the file it names is made the way `cat >` would make it.
        fd = openat(dir_.get(), base_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    }
    if (fd < 0) throw OutputError(name_ + ": " + why(errno));
    if (fstat(fd, &target_) != 0) {
        int err = errno;
        close(fd);
        throw OutputError(name_ + ": " + why(err));
    }
    if (!S_ISREG(target_.st_mode)) {
        fd_ = fd;
        owns_fd_ = true;
        return;
    }
    // Renaming replaces the name, so it is done only where the name is the file that was opened
    // and no link to it.
    struct stat named;
    bool renamable = fstatat(dir_.get(), base_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                     same_file(named, target_);
    open_regular(fd, renamable);
}

// A temporary file in `dir`, guarded against signals; false with errno set when none can be made.
bool Output::make_temp(int dir, const std::string &dir_name) {
    int fd = create_temp_file(dir, base_, temp_);
    if (fd < 0) return false;
    fd_ = fd;
    owns_fd_ = true;
    temp_dir_ = dir;
    temp_shown_ = (dir_name == "/" ? "" : dir_name) + "/" + temp_;
    guard_temp_file(temp_dir_, temp_.c_str());
    return true;
}

void Output::open_regular(int target_fd, bool renamable) {
    const struct stat &st = target_;
    std::string dir_name = directory_of(name_);
    bool in_place = !renamable || st.st_nlink > 1 || st.st_uid != geteuid() ||
                    has_extended_attributes(target_fd);
    if (!in_place) {
        if (make_temp(dir_.get(), dir_name)) {
            // The new file takes the old one's group and mode; where the group cannot be kept,
            // the content is copied back instead. (fchmod comes second: fchown may clear the
            // set-user-ID bits.)
            if (fchown(fd_, st.st_uid, st.st_gid) == 0 && fchmod(fd_, st.st_mode & 07777) == 0) {
                close(target_fd);
                replaces_ = true;
                mode_ = Mode::rename;
                return;
            }
            fchmod(fd_, 0600); // an aside copy, read by no one else
        } else if (!cannot_write_here(errno)) {
            int err = errno;
            close(target_fd);
            throw OutputError("cannot create a temporary file for " + name_ + ": " + why(err));
        }
    }
    if (fd_ < 0 && !make_temp(dir_.get(), dir_name)) {
        int err = errno;
        if (cannot_write_here(err)) {
            std::string tmp = temp_directory();
            int tmp_dir = open_directory(tmp);
            if (tmp_dir >= 0 && make_temp(tmp_dir, tmp))
                err = 0;
            else
                err = errno;
            if (err != 0 && tmp_dir >= 0) close(tmp_dir);
        }
        if (err != 0) {
            close(target_fd);
            throw OutputError("cannot create a temporary file for " + name_ + ": " + why(err));
        }
    }
    record_ = record_name(temp_dir_ == dir_.get(), base_, st);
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
    start_writeback();
}

std::optional<uint64_t> Output::place(uint64_t reach) {
    // Only a file of icvconv's own: standard output may be shared with others, who may append
    // to it or cut it shorter (which would end the run with SIGBUS in a mapping). And only in
    // memory (tmpfs): the kernel takes one write at a time into a file, so in place is faster
    // only where faults on a mapping cost no more than writes, and on a disk it is slower.
    struct statfs fs;
    if (mode_ == Mode::direct || fstatfs(fd_, &fs) != 0 || fs.f_type != TMPFS_MAGIC)
        return std::nullopt;
    place_ = written_;
    map_.emplace(fd_, place_, reach);
    return place_;
}

void Output::write_at(const char *data, size_t size, uint64_t offset) {
    int err = map_ ? map_->write(data, size, offset) : write_all_at(fd_, data, size, offset);
    if (err != 0) throw WriteError(name_ + ": write error: " + why(err), err);
}

void Output::placed(uint64_t end) {
    written_ += end - place_;
    place_ = end;
    start_writeback();
}

void Output::finish_placing(uint64_t end) {
    // What the mapping added past the end goes, and write() goes on at the end.
    bool grown = map_ && map_->grown();
    map_.reset();
    if ((grown && ftruncate(fd_, static_cast<off_t>(end)) != 0) ||
        lseek(fd_, static_cast<off_t>(end), SEEK_SET) < 0) {
        int err = errno;
        throw WriteError(name_ + ": write error: " + why(err), err);
    }
    placed(end);
}

// A temporary file goes to disk before commit() is done with it: starting that as it is written
// leaves fsync() only the last part to wait for. Where the file system cannot, fsync() does it
// all.
void Output::start_writeback() {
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
    if (mode_ == Mode::rename) replace();
}

void Output::replace() {
    // The name must still be the file that was opened: renaming over anything else would
    // replace what the run never looked at.
    struct stat now;
    if (replaces_ && (fstatat(dir_.get(), base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                      !same_file(now, target_))) {
        std::string kept = temp_shown_;
        unguard_temp_file();
        temp_.clear();
        throw OutputError(name_ +
                          ": was replaced by another file during the run, which is left "
                          "as it is; the converted text is kept in " +
                          kept);
    }
    if (renameat(temp_dir_, temp_.c_str(), dir_.get(), base_.c_str()) != 0) {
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
    CopyBackResult result =
        icv::copy_back({target_fd_, fd_, written_, temp_dir_, temp_, record_}, false);
    close(target_fd_);
    target_fd_ = -1;
    close(fd_);
    fd_ = -1;
    owns_fd_ = false;
    unguard_temp_file();
    if (result.error != 0) {
        std::string kept = temp_shown_;
        temp_.clear();
        int err = result.error;
        if (!result.touched)
            throw WriteError(name_ +
                                 ": left as it was, since the converted text cannot be copied "
                                 "back into it: " +
                                 why(err) + "; it is kept in " + kept,
                             err);
        throw WriteError(name_ + ": cannot copy the converted text back: " + why(err) +
                             "; it is kept in " + kept + "\n" + name_ +
                             ": it is now partly old and partly new; 'icvconv --recover " + name_ +
                             "' completes the copy",
                         err);
    }
    unlinkat(temp_dir_, temp_.c_str(), 0);
    temp_.clear();
}

void Output::discard() noexcept {
    if (owns_fd_) close(fd_);
    owns_fd_ = false;
    fd_ = -1;
    if (target_fd_ >= 0) close(target_fd_);
    target_fd_ = -1;
    if (!temp_.empty()) {
        unlinkat(temp_dir_, temp_.c_str(), 0);
        unguard_temp_file();
        temp_.clear();
    }
}

} // namespace icv

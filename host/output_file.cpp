#include "host/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace icv {

namespace {

// The temporary file that a fatal signal must not leave behind. One output at a time has one.
const char *volatile temp_for_signals = nullptr;

constexpr int FATAL_SIGNALS[] = {SIGHUP, SIGINT, SIGTERM};
sighandler_t saved_handlers[std::size(FATAL_SIGNALS)];

extern "C" void remove_temp_and_die(int sig) {
    if (const char *temp = temp_for_signals) unlink(temp);
    signal(sig, SIG_DFL);
    raise(sig);
}

void guard_temp(const char *temp) {
    temp_for_signals = temp;
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
        saved_handlers[i] = signal(FATAL_SIGNALS[i], SIG_IGN);
        // A signal that the caller ignores stays ignored.
        if (saved_handlers[i] != SIG_IGN) signal(FATAL_SIGNALS[i], remove_temp_and_die);
    }
}

void unguard_temp() {
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i)
        signal(FATAL_SIGNALS[i], saved_handlers[i]);
    temp_for_signals = nullptr;
}

std::string directory_of(const std::string &path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link is followed, so that the file it points to is replaced, not the link.
std::string resolve_link(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char *real = realpath(path.c_str(), nullptr);
    if (!real) return path; // a dangling link: replace the link itself
    std::string resolved = real;
    std::free(real);
    return resolved;
}

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

Output::Output() : name_("standard output"), fd_(STDOUT_FILENO) {}

Output::Output(const std::string &path) : name_(path), target_(resolve_link(path)) {
    struct stat st;
    bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), name_);
        owns_fd_ = true;
        return;
    }
    std::string temp = directory_of(target_) + "/." + base_of(target_) + ".XXXXXX";
    fd_ = mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(),
                                "cannot create a temporary file for " + name_);
    owns_fd_ = true;
    temp_ = std::move(temp);
    guard_temp(temp_.c_str());
    if (exists) {
        // The replacement keeps the mode and, where allowed, the owner of the file it replaces.
        fchmod(fd_, st.st_mode & 07777);
        if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Not allowed for an ordinary user; the file is then the user's own.
        }
    } else {
        fchmod(fd_, new_file_mode());
    }
}

Output::~Output() {
    discard();
}

void Output::write(const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw WriteError(name_ + ": write error: " + std::strerror(errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void Output::commit() {
    if (!owns_fd_) return;
    int fd = fd_;
    fd_ = -1;
    owns_fd_ = false;
    // A file that replaces another is on disk before the rename; this also brings out write
    // errors that a file system reports late.
    bool synced = temp_.empty() || fsync(fd) == 0;
    int sync_err = errno;
    if (close(fd) != 0 || !synced) {
        int err = synced ? errno : sync_err;
        discard();
        throw WriteError(name_ + ": write error: " + std::strerror(err));
    }
    if (temp_.empty()) return;
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        discard();
        throw WriteError(name_ + ": cannot replace the file: " + std::strerror(err));
    }
    unguard_temp();
    temp_.clear();
}

void Output::discard() noexcept {
    if (owns_fd_) close(fd_);
    owns_fd_ = false;
    fd_ = -1;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        unguard_temp();
        temp_.clear();
    }
}

} // namespace icv

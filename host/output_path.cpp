#include "host/output_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace icv {

namespace {

constexpr int MAX_LINKS = 40; // as the kernel's own limit for a path

} // namespace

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

std::string follow_links(const std::string &path) {
    if (char *real = realpath(path.c_str(), nullptr)) {
        std::string resolved = real;
        std::free(real);
        return resolved;
    }
    // A dangling link: follow it by hand to the name that does not exist yet.
    std::string current = path;
    for (int i = 0; i < MAX_LINKS; ++i) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char target[PATH_MAX];
        ssize_t n = readlink(current.c_str(), target, sizeof target - 1);
        if (n < 0) return current;
        target[n] = '\0';
        current = target[0] == '/' ? std::string(target) : directory_of(current) + "/" + target;
    }
    return path;
}

int create_temp_file(const std::string &dir, const std::string &base, std::string &created) {
    // The name says whose it is, should a run that was killed leave it behind.
    // A long base is cut, so that the name stays within the 255 bytes a file name may have.
    std::string name = dir + "/." + base.substr(0, 200) + ".icvconv-XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) created = std::move(name);
    return fd;
}

std::string temp_directory() {
    const char *dir = secure_getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

} // namespace icv

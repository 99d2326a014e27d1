/*
 * Splits paths as text, opens directories and creates uniquely named files in them. The splitting
 * never consults the file system; create_temp_file works relative to an open directory descriptor,
 * such as open_directory returns. No state is shared.
 */
#include "host/output_path.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace icv {

std::string directory_of(const std::string &path) {
    auto slash = path.rfind('/');
    // "c" gives ".", "/c" gives "/", and "a/b/c" gives "a/b".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int open_directory(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // O_PATH needs no read permission on the directory itself, and openat accepts such a
    // descriptor.
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

int create_temp_file(int dir, const std::string &base, std::string &created) {
    static constexpr char LETTERS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The name says whose it is, should a run that was killed leave it behind.
    // A long base is cut, so that the name stays within the 255 bytes a file name may have.
    std::string name = "." + base.substr(0, 200) + ".icvconv-XXXXXX";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t bits;
        // Does not wait for the kernel's random source; if that fails, clock, process ID and
        // attempt number vary the name.
        if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
            timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            bits = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
                   static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(attempt);
        }
        // Overwrites the six X's; the - 1 leaves out the array's terminating null.
        for (size_t i = name.size() - 6; i < name.size(); ++i, bits /= sizeof LETTERS - 1)
            name[i] = LETTERS[bits % (sizeof LETTERS - 1)];
        // O_EXCL refuses a name that exists, even as a link; only that error leads to another try.
        int fd =
            openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            created = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1; // errno is EEXIST
}

std::string temp_directory() {
    const char *dir = secure_getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

} // namespace icv

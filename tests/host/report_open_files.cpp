// Preloaded into icvconv by a test: at exit, says on standard error whether the file named by
// ICV_TEST_WATCH is still open, which a run that closes what it opens never does.
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

__attribute__((destructor)) static void report_open_watched_file() {
    const char *watched = std::getenv("ICV_TEST_WATCH");
    DIR *fds = watched ? opendir("/proc/self/fd") : nullptr;
    if (!fds) return;
    while (dirent *entry = readdir(fds)) {
        char target[PATH_MAX];
        ssize_t n = readlinkat(dirfd(fds), entry->d_name, target, sizeof target - 1);
        if (n < 0) continue;
        target[n] = '\0';
        if (std::strcmp(target, watched) == 0) {
            static const char said[] = "still open at exit\n";
            (void)!write(STDERR_FILENO, said, sizeof said - 1);
        }
    }
    closedir(fds);
}

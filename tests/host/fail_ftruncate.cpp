// Preloaded into icvconv by a test: ftruncate fails, as a file system may fail the copy of a
// result back into the original file (icvconv truncates only there).
#include <sys/types.h>

#include <cerrno>

extern "C" __attribute__((visibility("default"))) int ftruncate(int, off_t) {
    errno = EIO;
    return -1;
}

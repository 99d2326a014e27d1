// Preloaded into icvconv by a test: fallocate is not supported, as on file systems without it,
// so that the copy back reserves its room the other way.
#include <sys/types.h>

#include <cerrno>

extern "C" __attribute__((visibility("default"))) int fallocate(int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

extern "C" __attribute__((visibility("default"))) int fallocate64(int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

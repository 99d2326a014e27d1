// Test-only allocator interposer, loaded with LD_PRELOAD. It passes every allocation on to the C
// library's own allocator, counts those made from a watched address range (the module's code), and
// can make one of them fail. Nothing here may allocate.
#include "tests/module/alloc_fault.h"

#include <cerrno>
#include <cstddef>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
}

namespace {

constexpr int MAX_TRACKED = 64;

uintptr_t watch_lo = 0, watch_hi = 0;
int fail_at = 0;
AllocWatchStats stats{};
void *tracked[MAX_TRACKED];

bool watched(const void *caller) {
    const auto a = reinterpret_cast<uintptr_t>(caller);
    return a >= watch_lo && a < watch_hi;
}

// Counts one watched allocation; true when it is the one to fail.
bool should_fail() {
    ++stats.allocations;
    if (stats.allocations == fail_at) {
        ++stats.failures;
        return true;
    }
    return false;
}

void track(void *p) {
    if (p == nullptr) return;
    for (void *&slot : tracked) {
        if (slot == nullptr) {
            slot = p;
            ++stats.outstanding;
            return;
        }
    }
}

void untrack(void *p) {
    if (p == nullptr) return;
    for (void *&slot : tracked) {
        if (slot == p) {
            slot = nullptr;
            --stats.outstanding;
            return;
        }
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void alloc_watch_start(uintptr_t lo, uintptr_t hi,
                                                              int fail_nth) {
    for (void *&slot : tracked)
        slot = nullptr;
    stats = {};
    fail_at = fail_nth;
    watch_lo = lo;
    watch_hi = hi;
}

__attribute__((visibility("default"))) void alloc_watch_read(AllocWatchStats *out) {
    *out = stats;
}

__attribute__((visibility("default"))) void alloc_watch_stop(void) {
    watch_lo = watch_hi = 0;
}

__attribute__((visibility("default"))) void *malloc(size_t size) {
    if (watched(__builtin_return_address(0))) {
        if (should_fail()) {
            errno = ENOMEM;
            return nullptr;
        }
        void *p = __libc_malloc(size);
        track(p);
        return p;
    }
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void *calloc(size_t n, size_t size) {
    if (watched(__builtin_return_address(0))) {
        if (should_fail()) {
            errno = ENOMEM;
            return nullptr;
        }
        void *p = __libc_calloc(n, size);
        track(p);
        return p;
    }
    return __libc_calloc(n, size);
}

__attribute__((visibility("default"))) void *realloc(void *old, size_t size) {
    if (watched(__builtin_return_address(0))) {
        if (should_fail()) {
            errno = ENOMEM;
            return nullptr;
        }
        void *p = __libc_realloc(old, size);
        if (p != nullptr) {
            untrack(old);
            track(p);
        }
        return p;
    }
    void *p = __libc_realloc(old, size);
    if (p != nullptr && p != old) {
        // A block the module allocated may be moved by anyone.
        for (void *&slot : tracked)
            if (old != nullptr && slot == old) slot = p;
    }
    return p;
}

__attribute__((visibility("default"))) void free(void *p) {
    untrack(p);
    __libc_free(p);
}

} // extern "C"

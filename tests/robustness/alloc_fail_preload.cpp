// Preloaded into the allocation-failure test: counts calloc, malloc and realloc calls while
// armed and fails the chosen one with ENOMEM. Everything else goes to the next allocator in line
// (the C library's, or the one of valgrind or a sanitizer).
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>

namespace {

using CallocFn = void *(*)(size_t, size_t);
using MallocFn = void *(*)(size_t);
using ReallocFn = void *(*)(void *, size_t);

CallocFn next_calloc;
MallocFn next_malloc;
ReallocFn next_realloc;

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
std::atomic<long> fail_at{0};

// dlsym may allocate while the allocators are looked up; such early requests are served from
// here (and never freed, which only happens on dlsym's error paths).
alignas(16) char bootstrap[4096];
size_t bootstrap_used;
bool resolving;

void *from_bootstrap(size_t size) {
    size = (size + 15) & ~size_t{15};
    if (bootstrap_used + size > sizeof bootstrap) return nullptr;
    void *p = bootstrap + bootstrap_used;
    bootstrap_used += size;
    return p;
}

bool resolve() {
    if (next_calloc && next_malloc && next_realloc) return true;
    if (resolving) return false;
    resolving = true;
    next_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    next_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    next_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    resolving = false;
    return next_calloc && next_malloc && next_realloc;
}

// True when this call is the one to fail.
bool fails_now() {
    if (!armed.load(std::memory_order_relaxed)) return false;
    const long n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
    return n == fail_at.load(std::memory_order_relaxed);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void *calloc(size_t n, size_t size) noexcept {
    if (!resolve()) {
        void *p = from_bootstrap(n * size);
        if (p) std::memset(p, 0, n * size);
        return p;
    }
    if (fails_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next_calloc(n, size);
}

__attribute__((visibility("default"))) void *malloc(size_t size) noexcept {
    if (!resolve()) return from_bootstrap(size);
    if (fails_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next_malloc(size);
}

__attribute__((visibility("default"))) void *realloc(void *p, size_t size) noexcept {
    if (!resolve()) return nullptr;
    if (fails_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next_realloc(p, size);
}

// Counts allocations from now on and fails the `n`th (1 for the next one; 0 fails none).
__attribute__((visibility("default"))) void icv_alloc_fail_arm(long n) {
    counted.store(0);
    fail_at.store(n);
    armed.store(true);
}

// Stops counting and returns the number of allocations since the arming.
__attribute__((visibility("default"))) long icv_alloc_fail_disarm() {
    armed.store(false);
    return counted.load();
}

} // extern "C"

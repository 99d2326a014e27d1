// Preloaded into the allocation-failure tests: counts the calloc, malloc and realloc calls made
// while armed (all of them, or only those from a watched address range), fails the chosen one
// with ENOMEM, and follows the blocks of the counted calls until they are freed. Everything goes
// on to the next allocator in line (the C library's, or the one of valgrind or a sanitizer), so
// the leak checkers keep working. Nothing here may allocate.
#include "tests/support/alloc_failure.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>

namespace {

using CallocFn = void *(*)(size_t, size_t);
using MallocFn = void *(*)(size_t);
using ReallocFn = void *(*)(void *, size_t);
using FreeFn = void (*)(void *);

CallocFn next_calloc;
MallocFn next_malloc;
ReallocFn next_realloc;
FreeFn next_free;

// dlsym may allocate while the allocators are looked up; such early requests are served from
// here, each behind a header with its size, and never freed.
constexpr size_t BOOTSTRAP_ALIGN = 16;
alignas(BOOTSTRAP_ALIGN) char bootstrap[8192];
size_t bootstrap_used;
bool resolving;

bool in_bootstrap(const void *p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(bootstrap);
    return a >= start && a < start + sizeof bootstrap;
}

void *from_bootstrap(size_t size) {
    const size_t rounded = (size + BOOTSTRAP_ALIGN - 1) & ~(BOOTSTRAP_ALIGN - 1);
    if (rounded < size || rounded + BOOTSTRAP_ALIGN > sizeof bootstrap - bootstrap_used)
        return nullptr;
    char *block = bootstrap + bootstrap_used;
    std::memcpy(block, &size, sizeof size);
    bootstrap_used += rounded + BOOTSTRAP_ALIGN;
    return block + BOOTSTRAP_ALIGN;
}

size_t bootstrap_size(const void *p) {
    size_t size;
    std::memcpy(&size, static_cast<const char *>(p) - BOOTSTRAP_ALIGN, sizeof size);
    return size;
}

bool resolve() {
    if (next_calloc && next_malloc && next_realloc && next_free) return true;
    if (resolving) return false;
    resolving = true;
    next_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    next_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    next_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    next_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
    return next_calloc && next_malloc && next_realloc && next_free;
}

std::atomic<bool> armed{false};
std::atomic<uintptr_t> watch_lo{0}, watch_hi{0};
std::atomic<long> counted{0}, failed{0}, fail_at{0};

// The blocks of the counted calls. The addresses are kept inverted, so that a leak checker that
// scans this table does not take a leaked block for one still in use.
constexpr int MAX_FOLLOWED = 1024;
uintptr_t followed[MAX_FOLLOWED];
std::atomic<long> outstanding{0};
std::atomic<bool> table_busy{false};

struct TableLock {
    TableLock() {
        while (table_busy.exchange(true, std::memory_order_acquire)) {
        }
    }
    ~TableLock() { table_busy.store(false, std::memory_order_release); }
};

// A block the table has no room for is counted all the same: it stays outstanding, so that a
// test fails rather than miss a leak.
void follow(void *p) {
    if (p == nullptr) return;
    TableLock lock;
    outstanding.fetch_add(1, std::memory_order_relaxed);
    for (uintptr_t &slot : followed) {
        if (slot == 0) {
            slot = ~reinterpret_cast<uintptr_t>(p);
            return;
        }
    }
}

// Whether p was followed; it is not any more.
bool forget(const void *p) {
    if (p == nullptr || outstanding.load(std::memory_order_relaxed) == 0) return false;
    TableLock lock;
    const uintptr_t key = ~reinterpret_cast<uintptr_t>(p);
    for (uintptr_t &slot : followed) {
        if (slot == key) {
            slot = 0;
            outstanding.fetch_sub(1, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

// Whether the call that returns to caller is counted.
bool counts(const void *caller) {
    if (!armed.load(std::memory_order_acquire)) return false;
    const auto a = reinterpret_cast<uintptr_t>(caller);
    return a >= watch_lo.load(std::memory_order_relaxed) &&
           a < watch_hi.load(std::memory_order_relaxed);
}

// Counts one call; true when it is the one to fail.
bool fails_now() {
    const long n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != fail_at.load(std::memory_order_relaxed)) return false;
    failed.fetch_add(1, std::memory_order_relaxed);
    errno = ENOMEM;
    return true;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void *calloc(size_t n, size_t size) noexcept {
    if (!resolve()) {
        size_t total;
        if (__builtin_mul_overflow(n, size, &total)) return nullptr;
        void *p = from_bootstrap(total);
        if (p != nullptr) std::memset(p, 0, total);
        return p;
    }
    if (!counts(__builtin_return_address(0))) return next_calloc(n, size);
    if (fails_now()) return nullptr;
    void *p = next_calloc(n, size);
    follow(p);
    return p;
}

__attribute__((visibility("default"))) void *malloc(size_t size) noexcept {
    if (!resolve()) return from_bootstrap(size);
    if (!counts(__builtin_return_address(0))) return next_malloc(size);
    if (fails_now()) return nullptr;
    void *p = next_malloc(size);
    follow(p);
    return p;
}

__attribute__((visibility("default"))) void *realloc(void *old, size_t size) noexcept {
    if (!resolve()) return nullptr;
    const bool counted_call = counts(__builtin_return_address(0));
    if (counted_call && fails_now()) return nullptr;
    void *p;
    if (in_bootstrap(old)) {
        // A block of dlsym's early days moves to the real allocator.
        p = next_malloc(size);
        if (p != nullptr) {
            const size_t old_size = bootstrap_size(old);
            std::memcpy(p, old, old_size < size ? old_size : size);
        }
    } else {
        p = next_realloc(old, size);
    }
    if (p == nullptr) {
        // The C library's realloc(old, 0) frees old.
        if (size == 0) forget(old);
        return nullptr;
    }
    // A followed block stays followed wherever it moves, whoever moves it.
    const bool was_followed = forget(old);
    if (counted_call || was_followed) follow(p);
    return p;
}

__attribute__((visibility("default"))) void free(void *p) noexcept {
    if (p == nullptr || in_bootstrap(p)) return;
    forget(p);
    if (resolve()) next_free(p);
}

__attribute__((visibility("default"))) void icv_alloc_failure_arm(uintptr_t lo, uintptr_t hi,
                                                                  long fail_nth) {
    armed.store(false, std::memory_order_release);
    {
        TableLock lock;
        for (uintptr_t &slot : followed)
            slot = 0;
        outstanding.store(0, std::memory_order_relaxed);
    }
    counted.store(0, std::memory_order_relaxed);
    failed.store(0, std::memory_order_relaxed);
    fail_at.store(fail_nth, std::memory_order_relaxed);
    watch_lo.store(lo, std::memory_order_relaxed);
    watch_hi.store(hi, std::memory_order_relaxed);
    armed.store(true, std::memory_order_release);
}

__attribute__((visibility("default"))) void icv_alloc_failure_read(AllocFailureStats *stats) {
    stats->allocations = counted.load(std::memory_order_relaxed);
    stats->failures = failed.load(std::memory_order_relaxed);
    stats->outstanding = outstanding.load(std::memory_order_relaxed);
}

__attribute__((visibility("default"))) void icv_alloc_failure_disarm(void) {
    armed.store(false, std::memory_order_release);
}

} // extern "C"

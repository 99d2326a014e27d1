// Control of the test-only allocator interposer (alloc_fault.cpp), which the allocation tests
// preload. The test looks these functions up at run time, so it also runs, and skips, without it.
#pragma once

#include <cstdint>

struct AllocWatchStats {
    int allocations; // allocations made from the watched code, failed ones included
    int failures;    // of these, how many were made to fail
    int outstanding; // successful ones not yet freed
};

extern "C" {
// Watches the allocations whose caller lies in [lo, hi); fail_nth (1-based) makes that watched
// allocation fail with ENOMEM, 0 fails none. Restarts all counts.
typedef void (*alloc_watch_start_fn)(uintptr_t lo, uintptr_t hi, int fail_nth);
// The counts so far; watching goes on.
typedef void (*alloc_watch_read_fn)(AllocWatchStats *stats);
// Stops watching.
typedef void (*alloc_watch_stop_fn)(void);
}

/* Control of the allocation-failure interposer (alloc_failure_preload.cpp), which ctest preloads
 * into the allocation-failure tests. A test looks the functions up by these names with
 * dlsym(RTLD_DEFAULT, ...), so that without the interposer it still runs, and skips. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AllocFailureStats {
    long allocations; /* counted calls of calloc, malloc and realloc, the failed one included */
    long failures;    /* of these, the ones made to fail */
    long outstanding; /* blocks of the counted calls not freed yet (past the 1024 that the
                       * interposer can follow, a block counts as never freed) */
} AllocFailureStats;

/* Counts from now on the allocations whose caller lies in [lo, hi) (0 and UINTPTR_MAX: every
 * caller) and fails the fail_nth of them with ENOMEM (1 for the first, 0 for none). Restarts the
 * counts and forgets the blocks followed so far. */
typedef void (*AllocFailureArmFn)(uintptr_t lo, uintptr_t hi, long fail_nth);
/* The counts so far; frees keep lowering outstanding after the disarming. */
typedef void (*AllocFailureReadFn)(AllocFailureStats *stats);
/* Stops counting and failing allocations. */
typedef void (*AllocFailureDisarmFn)(void);

static const char ALLOC_FAILURE_ARM[] = "icv_alloc_failure_arm";
static const char ALLOC_FAILURE_READ[] = "icv_alloc_failure_read";
static const char ALLOC_FAILURE_DISARM[] = "icv_alloc_failure_disarm";

#ifdef __cplusplus
}
#endif

/* Threads that run the jobs of one call at once, kept for the calls after it. */
#ifndef ICV_PYTHON_WORKERS_H
#define ICV_PYTHON_WORKERS_H

#include <stddef.h>

/* The most jobs that run at once: the caller's thread and MAX_WORKERS - 1 others. */
#define MAX_WORKERS 8

/* Runs job(&jobs[i]) for each of the count jobs (each `size` bytes) and returns when all are
 * done: on the caller's thread and on up to MAX_WORKERS - 1 threads that stay, waiting, for the
 * next call. While another caller's jobs run, or when no thread can start, they run on the
 * caller's thread one after the other. Needs no GIL. */
void run_parallel(void *(*job)(void *), void *jobs, size_t size, size_t count);

#endif

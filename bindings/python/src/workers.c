#include "workers.h"

#include <pthread.h>

/* Starting a thread for every piece took as long as converting it; these threads stay. One batch
 * of jobs runs at a time: its jobs are taken in turn by the caller and the workers, under the
 * lock, which also guards the counts. */
typedef struct {
    void *(*job)(void *);
    char *jobs;
    size_t size, count;
    size_t next; /* the first job that nobody has taken */
    size_t left; /* the jobs not done */
} batch;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t work = PTHREAD_COND_INITIALIZER, done = PTHREAD_COND_INITIALIZER;
static batch *running; /* NULL while no batch runs */
static size_t workers; /* the threads started */
static pthread_once_t fork_handlers = PTHREAD_ONCE_INIT;

/* Takes and runs the jobs of the batch while any is left; called and returns with the lock. */
static void take_jobs(batch *b) {
    while (b->next < b->count) {
        size_t i = b->next++;
        pthread_mutex_unlock(&lock);
        b->job(b->jobs + i * b->size);
        pthread_mutex_lock(&lock);
        if (--b->left == 0) pthread_cond_signal(&done);
    }
}

static void *worker(void *arg) {
    (void)arg;
    pthread_mutex_lock(&lock);
    for (;;) {
        while (!running || running->next == running->count)
            pthread_cond_wait(&work, &lock);
        take_jobs(running);
    }
    return NULL;
}

/* A child of fork() has none of the workers, and the lock is taken around fork() so that the
 * child does not inherit it held. */
static void before_fork(void) {
    pthread_mutex_lock(&lock);
}
static void after_fork_in_parent(void) {
    pthread_mutex_unlock(&lock);
}
static void after_fork_in_child(void) {
    workers = 0;
    running = NULL;
    pthread_mutex_unlock(&lock);
}
static void register_fork_handlers(void) {
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
}

/* Starts workers until there are `wanted`, or one cannot start; called with the lock. */
static void start_workers(size_t wanted) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    for (pthread_t thread; workers < wanted; workers++) {
        if (pthread_create(&thread, &attributes, worker, NULL) != 0) break;
    }
    pthread_attr_destroy(&attributes);
}

void run_parallel(void *(*job)(void *), void *jobs, size_t size, size_t count) {
    batch b = {job, jobs, size, count, 0, count};
    pthread_once(&fork_handlers, register_fork_handlers);
    pthread_mutex_lock(&lock);
    if (running) {
        /* Another caller's batch: these jobs go on this thread. */
        pthread_mutex_unlock(&lock);
        for (size_t i = 0; i < count; i++)
            job((char *)jobs + i * size);
        return;
    }
    start_workers(count - 1 < MAX_WORKERS - 1 ? count - 1 : MAX_WORKERS - 1);
    running = &b;
    pthread_cond_broadcast(&work);
    take_jobs(&b);
    while (b.left)
        pthread_cond_wait(&done, &lock);
    running = NULL;
    pthread_mutex_unlock(&lock);
}

#include "parallel.h"

#include <errno.h>
#include <pthread.h>
#include <stdint.h>

#include "utf8_text.h"

/* Below this much input per piece, starting threads costs more than they gain. */
#define MIN_PIECE ((size_t)64 << 10)
/* How far past its share a cut is looked for. */
#define CUT_SEARCH 4096

typedef struct {
    const entry_points *entry;
    const char *in;
    size_t len;
    Output *out;
    int plain;
    int last;        /* the last piece, which may end inside a character */
    size_t tail;     /* the bytes of that character, left unconverted */
    int kind;        /* of a str's units at `in`, len of them; 0 for bytes */
    size_t utf8_len; /* the length of their UTF-8 form */
} piece_job;

static void *run_piece(void *arg);

/* A piece of a str: its UTF-8 form made here, then converted. */
static void *run_units_piece(void *arg) {
    piece_job *job = arg;
    job->plain = 0;
    char *utf8 = PyMem_RawMalloc(utf8_room(job->kind, job->len));
    if (!utf8) return NULL;
    piece_job bytes = *job;
    bytes.in = utf8;
    bytes.len = job->utf8_len = utf8_from_units(utf8, job->kind, job->in, job->len);
    run_piece(&bytes);
    job->plain = bytes.plain;
    PyMem_RawFree(utf8);
    return NULL;
}

/* Whether a conversion holds nothing that would go out with the next piece (a syllable being
 * composed): a flush writes nothing. */
static int nothing_held(const entry_points *entry, void *cd, Output *out) {
    size_t written = out->used;
    uint32_t held;
    return call_flush(entry->iconv, cd, out, &held) == 0 && out->used == written;
}

static void *run_piece(void *arg) {
    piece_job *job = arg;
    job->plain = 0;
    job->tail = 0;
    void *cd = job->entry->open_attr(0, NULL);
    if (cd == ICV_BAD_HANDLE) return NULL;
    if (output_grow(job->out, job->len + job->len / 2 + 16) == 0) {
        size_t left = job->len;
        uint32_t non_id;
        int error = call(job->entry->iconv, cd, job->in, &left, job->out, &non_id);
        if (error == EINVAL && job->last && left < job->len) {
            /* A character cut by the end of the input, which stays unconverted; the call that
             * met it told no count, so the bytes before it go again. */
            job->tail = left;
            job->out->used = 0;
            job->entry->iconv(cd, NULL, NULL, NULL, NULL);
            left = job->len - job->tail;
            error = call(job->entry->iconv, cd, job->in, &left, job->out, &non_id);
        }
        job->plain =
            error == 0 && non_id == 0 && left == 0 && nothing_held(job->entry, cd, job->out);
    }
    job->entry->close(cd);
    return NULL;
}

void run_parallel(void *(*job)(void *), void *jobs, size_t size, size_t count) {
    pthread_t threads[MAX_PIECES];
    int started[MAX_PIECES] = {0};
    char *first = jobs;
    for (size_t i = 1; i < count && i < MAX_PIECES; i++)
        started[i] = pthread_create(&threads[i], NULL, job, first + i * size) == 0;
    job(first);
    for (size_t i = 1; i < count; i++) {
        if (i < MAX_PIECES && started[i])
            pthread_join(threads[i], NULL);
        else
            job(first + i * size);
    }
}

static size_t next_cut(enum split_rule rule, const unsigned char *data, size_t size, size_t at) {
    size_t last = size - at > CUT_SEARCH ? at + CUT_SEARCH : size;
    for (size_t i = at; i < last; i++) {
        if (rule == SPLIT_CP949 ? i > 0 && data[i - 1] < 0x41 : (data[i] & 0xC0) != 0x80) return i;
    }
    return size;
}

size_t convert_in_pieces(const entry_points *entry, enum split_rule rule, const char *data,
                         size_t size, size_t most, Output pieces[MAX_PIECES], size_t *tail) {
    size_t count = size / MIN_PIECE < most ? size / MIN_PIECE : most;
    if (rule == SPLIT_NONE || count < 2 || size / count > MAX_CALL_INPUT) return 0;
    piece_job jobs[MAX_PIECES];
    size_t start = 0, made = 0;
    while (made < count && start < size) {
        size_t end = made + 1 == count
                         ? size
                         : next_cut(rule, (const unsigned char *)data, size, start + size / count);
        jobs[made] = (piece_job){entry, data + start, end - start, &pieces[made], 0, 0, 0, 0, 0};
        made++;
        start = end;
    }
    jobs[made - 1].last = 1;
    run_parallel(run_piece, jobs, sizeof jobs[0], made);
    int plain = 1;
    for (size_t i = 0; i < made; i++)
        plain = plain && jobs[i].plain;
    *tail = jobs[made - 1].tail;
    return plain && made > 1 ? made : 0;
}

size_t encode_units_in_pieces(const entry_points *entry, int kind, const void *units, size_t count,
                              size_t most, Output pieces[MAX_PIECES], size_t *utf8_len) {
    size_t made = count / MIN_PIECE < most ? count / MIN_PIECE : most;
    if (made < 2 || count / made * 4 > MAX_CALL_INPUT) return 0;
    piece_job jobs[MAX_PIECES];
    /* Any index of a str is a character's start. */
    for (size_t i = 0, start = 0; i < made; i++) {
        size_t end = i + 1 == made ? count : start + count / made;
        jobs[i] = (piece_job){entry,
                              (const char *)units + start * (size_t)kind,
                              end - start,
                              &pieces[i],
                              0,
                              0,
                              0,
                              kind,
                              0};
        start = end;
    }
    run_parallel(run_units_piece, jobs, sizeof jobs[0], made);
    *utf8_len = 0;
    for (size_t i = 0; i < made; i++) {
        if (!jobs[i].plain) return 0;
        *utf8_len += jobs[i].utf8_len;
    }
    return made;
}

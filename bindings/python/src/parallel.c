#include "parallel.h"

#include <errno.h>
#include <stdint.h>

#include "utf8_text.h"
#include "workers.h"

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
    if (output_grow(job->out, job->len + job->len / 2 + 16) < 0) {
        job->entry->close(cd);
        return NULL;
    }
    size_t left = job->len;
    uint32_t non_id;
    int error = call(job->entry->iconv, cd, job->in, &left, job->out, &non_id);
    if (error == EINVAL && job->last && left < job->len) {
        /* A character cut by the end of the input, which stays unconverted; the call that met
         * it told no count, so the bytes before it go again. */
        job->tail = left;
        job->out->used = 0;
        job->entry->iconv(cd, NULL, NULL, NULL, NULL);
        left = job->len - job->tail;
        error = call(job->entry->iconv, cd, job->in, &left, job->out, &non_id);
    }
    job->plain = error == 0 && non_id == 0 && left == 0 && nothing_held(job->entry, cd, job->out);
    job->entry->close(cd);
    return NULL;
}

#define UNITS_BLOCK 4096

int convert_units(const entry_points *entry, void *cd, int kind, const void *units, size_t count,
                  int any_non_id, Output *out, size_t *utf8_len) {
    char utf8[UNITS_BLOCK * 4];
    *utf8_len = 0;
    for (size_t at = 0; at < count; at += UNITS_BLOCK) {
        size_t block = count - at < UNITS_BLOCK ? count - at : UNITS_BLOCK;
        size_t len = utf8_from_units(utf8, kind, (const char *)units + at * (size_t)kind, block);
        size_t left = len;
        uint32_t non_id;
        if (call(entry->iconv, cd, utf8, &left, out, &non_id) != 0 || left ||
            (non_id && !any_non_id))
            return 0;
        *utf8_len += len;
    }
    return 1;
}

static void *run_units_piece(void *arg) {
    piece_job *job = arg;
    job->plain = 0;
    void *cd = job->entry->open_attr(0, NULL);
    if (cd == ICV_BAD_HANDLE) return NULL;
    /* At most two bytes for each character that converts as it is. */
    job->plain =
        output_grow(job->out, 2 * job->len + 16) == 0 &&
        convert_units(job->entry, cd, job->kind, job->in, job->len, 0, job->out, &job->utf8_len) &&
        nothing_held(job->entry, cd, job->out);
    job->entry->close(cd);
    return NULL;
}

static size_t next_cut(enum split_rule rule, const unsigned char *data, size_t size, size_t at) {
    size_t last = size - at > CUT_SEARCH ? at + CUT_SEARCH : size;
    for (size_t i = at; i < last; i++) {
        if (rule == SPLIT_CP949 ? i > 0 && data[i - 1] < 0x41 : (data[i] & 0xC0) != 0x80) return i;
    }
    return size;
}

int pieces_worth(size_t size, size_t most) {
    return most >= 2 && size / MIN_PIECE >= 2;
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
        jobs[made] = (piece_job){
            .entry = entry, .in = data + start, .len = end - start, .out = &pieces[made]};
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
    if (made < 2) return 0;
    piece_job jobs[MAX_PIECES];
    /* Any index of a str is a character's start. */
    for (size_t i = 0, start = 0; i < made; i++) {
        size_t end = i + 1 == made ? count : start + count / made;
        jobs[i] = (piece_job){.entry = entry,
                              .in = (const char *)units + start * (size_t)kind,
                              .len = end - start,
                              .out = &pieces[i],
                              .kind = kind};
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

#include "utf8_text.h"

#include <string.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "parallel.h"
#include "utf8_avx2.h"
#include "workers.h"

/* A module writes well-formed UTF-8, and from these encodings characters of one to three bytes
 * only: those are written here straight into the str, with no more checks than keep the writing
 * within bounds. Anything else goes through Python's own decoder. */

typedef struct {
    const unsigned char *data;
    size_t size;
    size_t characters; /* the bytes that do not continue a character */
    unsigned greatest; /* the greatest byte */
    void *units;       /* where its characters go in the str */
    int kind;          /* of the str */
    int written;       /* whether its characters were as counted */
} piece_text;

static void *measure(void *arg) {
    piece_text *piece = arg;
    const unsigned char *data = piece->data;
    size_t size = piece->size, i = 0, continuing = 0;
    unsigned char greatest = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    /* Counted in bytes, 255 steps at most, then summed. */
    __m128i greatest16 = _mm_setzero_si128();
    while (size - i >= 16) {
        __m128i counts = _mm_setzero_si128();
        for (size_t step = 0; step < 255 && size - i >= 16; step++, i += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i *)(data + i));
            greatest16 = _mm_max_epu8(greatest16, v);
            /* Bytes 0x80 to 0xBF, read as signed, are those below -64. */
            counts = _mm_sub_epi8(counts, _mm_cmplt_epi8(v, _mm_set1_epi8(-64)));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        continuing += (size_t)_mm_cvtsi128_si64(sums) +
                      (size_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
    unsigned char lanes[16];
    _mm_storeu_si128((__m128i *)lanes, greatest16);
    for (int lane = 0; lane < 16; lane++)
        greatest = lanes[lane] > greatest ? lanes[lane] : greatest;
#endif
    for (; i < size; i++) {
        continuing += (data[i] & 0xC0) == 0x80;
        greatest = data[i] > greatest ? data[i] : greatest;
    }
    piece->characters = size - continuing;
    piece->greatest = greatest;
    return NULL;
}

/* Writes the characters of a piece as units of the given type, from p on, no more than the
 * piece's count; where it stopped. Each of one to three bytes and whole, or it stops there. */
#define WRITE_TEXT(name, unit)                                                                     \
    static const unsigned char *name(const unsigned char *p, const unsigned char *end, unit **at,  \
                                     unit *last) {                                                 \
        unit *out = *at;                                                                           \
        while (p < end && out < last) {                                                            \
            unsigned c = *p;                                                                       \
            if (c < 0x80) {                                                                        \
                p++;                                                                               \
            } else if (c >= 0xC2 && c < 0xE0 && end - p >= 2) {                                    \
                c = (c & 0x1Fu) << 6 | (p[1] & 0x3Fu);                                             \
                p += 2;                                                                            \
            } else if (c >= 0xE0 && c < 0xF0 && end - p >= 3) {                                    \
                c = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);                      \
                p += 3;                                                                            \
            } else {                                                                               \
                break;                                                                             \
            }                                                                                      \
            *out++ = (unit)c;                                                                      \
        }                                                                                          \
        *at = out;                                                                                 \
        return p;                                                                                  \
    }
WRITE_TEXT(write_ucs1, Py_UCS1)
WRITE_TEXT(write_ucs2, Py_UCS2)

static void *write_piece(void *arg) {
    piece_text *piece = arg;
    const unsigned char *end = piece->data + piece->size;
    if (piece->kind == PyUnicode_2BYTE_KIND) {
        Py_UCS2 *out = piece->units, *last = out + piece->characters;
        const unsigned char *p = piece->data;
        if (utf8_avx2_usable()) utf8_avx2_to_units(&p, end, &out, last);
        piece->written = write_ucs2(p, end, &out, last) == end && out == last;
    } else if (piece->greatest < 0x80) {
        memcpy(piece->units, piece->data, piece->size);
        piece->written = 1;
    } else {
        Py_UCS1 *out = piece->units, *last = out + piece->characters;
        piece->written = write_ucs1(piece->data, end, &out, last) == end && out == last;
    }
    return NULL;
}

/* Below this much UTF-8 in one piece, the str is written holding the GIL: releasing it and
 * taking it back would cost about a tenth of the writing. */
#define WRITTEN_WITH_GIL ((size_t)16 << 10)

/* Runs job on each piece: on threads of their own, or one after the other on this one, which
 * spares the hand-off to the workers, and for a short text the GIL's. */
static void each_piece(void *(*job)(void *), piece_text *pieces, size_t count, int parallel) {
    if (!parallel && count == 1 && pieces[0].size < WRITTEN_WITH_GIL) {
        job(&pieces[0]);
        return;
    }
    PyThreadState *state = PyEval_SaveThread();
    if (parallel) {
        run_parallel(job, pieces, sizeof pieces[0], count);
    } else {
        for (size_t i = 0; i < count; i++)
            job(&pieces[i]);
    }
    PyEval_RestoreThread(state);
}

static PyObject *decode_joined(char *const *pieces, const size_t *sizes, size_t count) {
    size_t total = 0;
    for (size_t i = 0; i < count; i++)
        total += sizes[i];
    char *joined = PyMem_Malloc(total ? total : 1);
    if (!joined) return PyErr_NoMemory();
    for (size_t i = 0, at = 0; i < count; at += sizes[i], i++)
        memcpy(joined + at, pieces[i], sizes[i]);
    PyObject *text = PyUnicode_DecodeUTF8(joined, (Py_ssize_t)total, "strict");
    PyMem_Free(joined);
    return text;
}

PyObject *text_from_utf8(char *const *pieces, const size_t *sizes, size_t count, int parallel) {
    piece_text text_pieces[MAX_PIECES];
    for (size_t i = 0; i < count; i++)
        text_pieces[i] = (piece_text){(const unsigned char *)pieces[i], sizes[i], 0, 0, 0, 0, 0};
    each_piece(measure, text_pieces, count, parallel);
    size_t length = 0;
    unsigned greatest = 0;
    for (size_t i = 0; i < count; i++) {
        length += text_pieces[i].characters;
        if (text_pieces[i].greatest > greatest) greatest = text_pieces[i].greatest;
    }
    /* The greatest byte tells the str's kind: C2 and C3 lead U+0080 to U+00FF, greater ones
     * more; F0 and above lead characters beyond these encodings. */
    if (greatest >= 0xF0) return decode_joined(pieces, sizes, count);
    Py_UCS4 maximum = greatest < 0x80 ? 0x7F : greatest < 0xC4 ? 0xFF : 0xFFFF;
    PyObject *text = PyUnicode_New((Py_ssize_t)length, maximum);
    if (!text) return NULL;
    int kind = PyUnicode_KIND(text);
    char *units = PyUnicode_DATA(text);
    for (size_t i = 0; i < count; i++) {
        text_pieces[i].units = units;
        text_pieces[i].kind = kind;
        units += text_pieces[i].characters * (size_t)kind;
    }
    each_piece(write_piece, text_pieces, count, parallel);
    for (size_t i = 0; i < count; i++) {
        if (!text_pieces[i].written) {
            Py_DECREF(text);
            return decode_joined(pieces, sizes, count);
        }
    }
    return text;
}

#define WRITE_UTF8(name, unit)                                                                     \
    static size_t name(unsigned char *out, const unit *in, size_t count) {                         \
        unsigned char *o = out;                                                                    \
        for (size_t i = 0; i < count; i++) {                                                       \
            Py_UCS4 c = in[i];                                                                     \
            if (c < 0x80) {                                                                        \
                *o++ = (unsigned char)c;                                                           \
            } else if (c < 0x800) {                                                                \
                *o++ = (unsigned char)(0xC0 | c >> 6);                                             \
                *o++ = (unsigned char)(0x80 | (c & 0x3F));                                         \
            } else if (c < 0x10000) {                                                              \
                *o++ = (unsigned char)(0xE0 | c >> 12);                                            \
                *o++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));                                    \
                *o++ = (unsigned char)(0x80 | (c & 0x3F));                                         \
            } else {                                                                               \
                *o++ = (unsigned char)(0xF0 | c >> 18);                                            \
                *o++ = (unsigned char)(0x80 | (c >> 12 & 0x3F));                                   \
                *o++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));                                    \
                *o++ = (unsigned char)(0x80 | (c & 0x3F));                                         \
            }                                                                                      \
        }                                                                                          \
        return (size_t)(o - out);                                                                  \
    }
WRITE_UTF8(utf8_from_ucs1, Py_UCS1)
WRITE_UTF8(utf8_from_ucs2, Py_UCS2)
WRITE_UTF8(utf8_from_ucs4, Py_UCS4)

size_t utf8_room(int kind, size_t count) {
    return count * (kind == PyUnicode_4BYTE_KIND ? 4 : (size_t)kind + 1);
}

size_t utf8_from_units(char *out, int kind, const void *units, size_t count) {
    unsigned char *o = (unsigned char *)out;
    if (kind == PyUnicode_1BYTE_KIND) return utf8_from_ucs1(o, units, count);
    if (kind == PyUnicode_2BYTE_KIND) {
        size_t written = 0,
               done = utf8_avx2_usable() ? utf8_avx2_from_units(o, units, count, &written) : 0;
        return written + utf8_from_ucs2(o + written, (const Py_UCS2 *)units + done, count - done);
    }
    return utf8_from_ucs4(o, units, count);
}

/* A long input converted in pieces on several threads at once, for the plain case: every piece
 * made of characters that convert as they are. */
#ifndef ICV_PYTHON_PARALLEL_H
#define ICV_PYTHON_PARALLEL_H

#include "call.h"
#include "workers.h"

/* Where an input may be cut so that no character spans the cut. */
enum split_rule {
    SPLIT_NONE,  /* nowhere: not cut */
    SPLIT_CP949, /* after a byte below 0x41, which neither leads nor ends a two-byte character */
    SPLIT_UTF8,  /* before a byte that does not continue a character */
};

#define MAX_PIECES MAX_WORKERS

typedef struct {
    icv_open_attr_fn open_attr;
    icv_iconv_fn iconv;
    icv_close_fn close;
} entry_points;

/* Whether an input of `size` bytes or characters would go in pieces on up to `most` threads:
 * when not, the functions below return 0 at once, and a caller need not release the GIL. */
int pieces_worth(size_t size, size_t most);

/* Converts data[0..size) with conversions of flags 0, one per piece (at most `most` of them, no
 * more than MAX_PIECES), into pieces[] and returns
 * their number; 0 when the input is too short to gain from it or cannot be cut, or when a piece
 * met anything but characters with a counterpart (an illegal one, one without a counterpart, an
 * incomplete one but at the very end) or held a character at its end (a syllable being
 * composed): the caller then converts the input in one piece, as it would have without this.
 * Whenever it returns pieces, their joined output is what one conversion that starts afresh
 * would write, and *tail holds the number of bytes of an incomplete character at the end, which
 * that conversion would stop at (EINVAL). Runs without the GIL; the caller frees each piece's
 * output with PyMem_RawFree, also after 0. */
size_t convert_in_pieces(const entry_points *entry, enum split_rule rule, const char *data,
                         size_t size, size_t most, Output pieces[MAX_PIECES], size_t *tail);

/* Converts the count characters of a str (units of `kind` bytes each) with cd into out, made
 * UTF-8 a block at a time into a buffer on the stack; *utf8_len receives the length of their
 * UTF-8 form. Whether every call converted all of its block (no error, no incomplete
 * character) and, unless any_non_id, met no character without a counterpart; when not, out
 * and cd hold a part of the conversion. Needs no GIL. */
int convert_units(const entry_points *entry, void *cd, int kind, const void *units, size_t count,
                  int any_non_id, Output *out, size_t *utf8_len);

/* convert_in_pieces for the count characters of a str into a module that reads UTF-8, each
 * piece made UTF-8 on its own thread by convert_units; *utf8_len receives the length of the
 * str's UTF-8 form. */
size_t encode_units_in_pieces(const entry_points *entry, int kind, const void *units, size_t count,
                              size_t most, Output pieces[MAX_PIECES], size_t *utf8_len);

#endif

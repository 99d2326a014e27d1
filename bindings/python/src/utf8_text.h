/* A str made from the UTF-8 that a module wrote, in pieces. */
#ifndef ICV_PYTHON_UTF8_TEXT_H
#define ICV_PYTHON_UTF8_TEXT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* The str of the joined pieces of UTF-8 (count of them, at most MAX_PIECES); NULL with an
 * exception set when they are not UTF-8. With `parallel`, the pieces are read on threads of
 * their own. */
PyObject *text_from_utf8(char *const *pieces, const size_t *sizes, size_t count, int parallel);

/* The room that utf8_from_units needs for count characters of `kind` bytes each: 2, 3 or 4
 * bytes each, the longest UTF-8 form of such a unit. */
size_t utf8_room(int kind, size_t count);

/* Writes the count characters at units (of `kind` bytes each, as in a str) as UTF-8 into out,
 * which has utf8_room(kind, count) bytes; the number of bytes written. A lone surrogate is
 * written in its 3-byte form. Needs no GIL. */
size_t utf8_from_units(char *out, int kind, const void *units, size_t count);

#endif

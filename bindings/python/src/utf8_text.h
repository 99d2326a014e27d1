/* A str made from the UTF-8 that a module wrote, in pieces. */
#ifndef ICV_PYTHON_UTF8_TEXT_H
#define ICV_PYTHON_UTF8_TEXT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* The str of the joined pieces of UTF-8 (count of them, at most MAX_PIECES); NULL with an
 * exception set when they are not UTF-8. With `parallel`, the pieces are read on threads of
 * their own. */
PyObject *text_from_utf8(char *const *pieces, const size_t *sizes, size_t count, int parallel);

#endif

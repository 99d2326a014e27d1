/* One conversion call into a growing buffer, usable without the GIL. */
#ifndef ICV_PYTHON_CALL_H
#define ICV_PYTHON_CALL_H

#include <stddef.h>
#include <stdint.h>

#include "icv_module.h"

/* One conversion call takes at most this much input (the counts are 32-bit). */
#define MAX_CALL_INPUT ((size_t)1 << 30)

/* A growing output buffer, from PyMem_Raw*. */
typedef struct {
    char *data;
    size_t size, used;
} Output;

/* Room for at least `at_least` more bytes; -1 when memory is short. */
int output_grow(Output *out, size_t at_least);

/* *non_id after a call that failed once it had converted something: the module tells the count
 * of characters without a counterpart only when a call succeeds. */
#define NON_ID_UNKNOWN UINT32_MAX

/* One conversion call on in[0..*len) (at most MAX_CALL_INPUT bytes), written into out, which
 * grows as needed. On return *len holds the input not consumed and *non_id the calls' count of
 * characters without a counterpart, or NON_ID_UNKNOWN; the result is 0, the call's errno, or
 * ENOMEM when out could not grow. */
int call(icv_iconv_fn iconv, void *cd, const char *in, size_t *len, Output *out, uint32_t *non_id);

/* The flush: writes what the conversion still holds into out and resets it; *non_id receives the
 * number of held characters without a counterpart that it wrote. The result as for call(). */
int call_flush(icv_iconv_fn iconv, void *cd, Output *out, uint32_t *non_id);

#endif

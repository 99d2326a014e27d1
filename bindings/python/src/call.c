/*
 * Runs a conversion function against a buffer that grows on demand. Both entry points loop: they
 * reserve room, convert into the free tail and advance used by what was written. E2BIG makes them
 * grow the buffer and carry on from where the conversion stopped, so callers see only other errors
 * or ENOMEM.
 */
#include "call.h"

#include <errno.h>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

int output_grow(Output *out, size_t at_least) {
    size_t size = out->size ? out->size : 256;
    /* Doubles until the free part suffices: with size 256, used 200 and at_least 100, 56 free
       bytes are too few, so size becomes 512. */
    while (size - out->used < at_least)
        size *= 2;
    char *data = PyMem_RawRealloc(out->data, size);
    /* The old block stays valid and owned by out. */
    if (!data) return -1;
    out->data = data;
    out->size = size;
    return 0;
}

int call(icv_iconv_fn iconv, void *cd, const char *in, size_t *len, Output *out, uint32_t *non_id) {
    char *inbuf = (char *)in;
    uint32_t inleft = (uint32_t)*len;
    *non_id = 0;
    for (;;) {
        /* A character's output is bounded; 256 bytes of room are always more than one needs. */
        if (out->size - out->used < 256 && output_grow(out, 256) < 0) return ENOMEM;
        size_t room = out->size - out->used;
        if (room > UINT32_MAX) room = UINT32_MAX;
        /* Taken afresh each round, as growing may move the data. */
        char *outbuf = out->data + out->used;
        uint32_t outleft = (uint32_t)room, inleft_before = inleft;
        uint32_t result = iconv(cd, &inbuf, &inleft, &outbuf, &outleft);
        /* Read at once, before a reallocation can overwrite errno. */
        int error = result == ICV_FAILED ? errno : 0;
        /* Output written before a failure counts too. */
        out->used += room - outleft;
        /* A failed call does not tell its count; one that converted nothing has none. */
        if (result != ICV_FAILED)
            *non_id = *non_id == NON_ID_UNKNOWN ? NON_ID_UNKNOWN : *non_id + result;
        else if (inleft != inleft_before)
            *non_id = NON_ID_UNKNOWN;
        if (error == E2BIG) {
            if (output_grow(out, out->size) < 0) return ENOMEM;
            continue;
        }
        *len = inleft;
        return error;
    }
}

int call_flush(icv_iconv_fn iconv, void *cd, Output *out, uint32_t *non_id) {
    for (;;) {
        if (out->size - out->used < 256 && output_grow(out, 256) < 0) return ENOMEM;
        size_t room = out->size - out->used;
        if (room > UINT32_MAX) room = UINT32_MAX;
        char *outbuf = out->data + out->used;
        uint32_t outleft = (uint32_t)room;
        /* Null input asks for the flush. */
        uint32_t result = iconv(cd, NULL, NULL, &outbuf, &outleft);
        int error = result == ICV_FAILED ? errno : 0;
        out->used += room - outleft;
        if (error == E2BIG) {
            if (output_grow(out, out->size) < 0) return ENOMEM;
            continue;
        }
        *non_id = error ? 0 : result;
        return error;
    }
}

/* icv_cp949._icv: a pair module's conversions for Python. A Module is one loaded pair file; a
 * Conversion is one open conversion of it, closed when the object goes (or by close()). The codec
 * classes in Python choose the flags and turn the stops reported here into Python's errors. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "call.h"
#include "icv_module.h"
#include "parallel.h"
#include "utf8_text.h"

/* A stop at a character without a counterpart in the target, reported like an errno value. */
#define STOP_NON_ID (-1)
/* While looking for non-identical characters, input goes in blocks between these sizes. */
#define MIN_BLOCK 64
#define MAX_BLOCK ((Py_ssize_t)1 << 20)

typedef struct {
    PyObject_HEAD void *library;
    entry_points entry;
    enum split_rule split;
} ModuleObject;

typedef struct {
    PyObject_HEAD ModuleObject *module;
    void *cd;
    uint32_t flags;
    /* Whether cd may hold characters from an earlier call (a syllable being composed), which
     * conversions that start afresh would not see: converted since the last reset or flush. */
    int may_hold;
} ConversionObject;

static PyTypeObject ConversionType;

/* The number of threads that a long input may be converted on (1: none); see set_max_threads. */
static size_t max_threads = MAX_PIECES;

/* ---- Module ---- */

static int module_init(ModuleObject *self, PyObject *args, PyObject *kwds) {
    static char *keywords[] = {"path", "split", NULL};
    PyObject *path;
    int split = SPLIT_NONE;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O&|i", keywords, PyUnicode_FSConverter, &path,
                                     &split))
        return -1;
    if (split < SPLIT_NONE || split > SPLIT_UTF8) {
        Py_DECREF(path);
        PyErr_SetString(PyExc_ValueError, "split must be SPLIT_NONE, SPLIT_CP949 or SPLIT_UTF8");
        return -1;
    }
    if (self->library) {
        Py_DECREF(path);
        PyErr_SetString(PyExc_RuntimeError, "the module is already loaded");
        return -1;
    }
    /* Local binding: every pair module exports the same names. */
    void *library = dlopen(PyBytes_AS_STRING(path), RTLD_NOW | RTLD_LOCAL);
    Py_DECREF(path);
    if (!library) {
        PyErr_SetString(PyExc_OSError, dlerror());
        return -1;
    }
    self->entry.open_attr = (icv_open_attr_fn)dlsym(library, "_icv_open_attr");
    self->entry.iconv = (icv_iconv_fn)dlsym(library, "_icv_iconv");
    self->entry.close = (icv_close_fn)dlsym(library, "_icv_close");
    if (!self->entry.open_attr || !self->entry.iconv || !self->entry.close) {
        dlclose(library);
        PyErr_SetString(PyExc_OSError, "not a pair module: an entry point is missing");
        return -1;
    }
    self->library = library;
    self->split = (enum split_rule)split;
    return 0;
}

static void module_dealloc(ModuleObject *self) {
    if (self->library) dlclose(self->library);
    Py_TYPE(self)->tp_free((PyObject *)self);
}

static PyObject *module_open(ModuleObject *self, PyObject *args) {
    unsigned int flags;
    if (!PyArg_ParseTuple(args, "I", &flags)) return NULL;
    if (!self->library) {
        PyErr_SetString(PyExc_ValueError, "the module is not loaded");
        return NULL;
    }
    void *cd = self->entry.open_attr(flags, NULL);
    if (cd == ICV_BAD_HANDLE) return PyErr_SetFromErrno(PyExc_OSError);
    ConversionObject *conv = PyObject_New(ConversionObject, &ConversionType);
    if (!conv) {
        self->entry.close(cd);
        return NULL;
    }
    Py_INCREF(self);
    conv->module = self;
    conv->cd = cd;
    conv->flags = flags;
    conv->may_hold = 0;
    return (PyObject *)conv;
}

static PyMethodDef module_methods[] = {
    {"open", (PyCFunction)(void (*)(void))module_open, METH_VARARGS,
     "open(flags) -> Conversion: a new conversion with this flags word."},
    {NULL, NULL, 0, NULL}};

static PyTypeObject ModuleType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "icv_cp949._icv.Module",
    .tp_basicsize = sizeof(ModuleObject),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Module(path): a pair module loaded from path.",
    .tp_new = PyType_GenericNew,
    .tp_init = (initproc)(void (*)(void))module_init,
    .tp_dealloc = (destructor)(void (*)(void))module_dealloc,
    .tp_methods = module_methods,
};

/* ---- Conversion ---- */

static void conversion_release(ConversionObject *self) {
    if (self->cd) {
        self->module->entry.close(self->cd);
        self->cd = NULL;
    }
}

static void conversion_dealloc(ConversionObject *self) {
    conversion_release(self);
    Py_XDECREF(self->module);
    PyObject_Free(self);
}

static int conversion_usable(ConversionObject *self) {
    if (self->cd) return 1;
    PyErr_SetString(PyExc_ValueError, "the conversion is closed");
    return 0;
}

/* Whether a UTF-8 character ends at data[end]: a conjoining jamo (U+1100..U+11FF), which the
 * encoding's modules compose into syllables and hold when the input ends inside one. */
static int jamo_ends_at(const char *data, Py_ssize_t start, Py_ssize_t end) {
    return end - start >= 3 && (unsigned char)data[end - 3] == 0xE1 &&
           ((unsigned char)data[end - 2] & 0xFC) == 0x84;
}

/* The number of characters without a counterpart that in[0..len) makes in a conversion of its
 * own, with nothing after it. */
static uint32_t lacking_alone(ConversionObject *self, const char *in, size_t len) {
    void *cd = self->module->entry.open_attr(self->flags, NULL);
    if (cd == ICV_BAD_HANDLE) return 0;
    Output scratch = {0};
    uint32_t non_id = 0;
    int error = call(self->module->entry.iconv, cd, in, &len, &scratch, &non_id);
    PyMem_RawFree(scratch.data);
    self->module->entry.close(cd);
    return error || non_id == NON_ID_UNKNOWN ? 0 : non_id;
}

/* The character data[*pos..*pos + len), converted alone, met characters without a counterpart
 * (non_id of them), and out is as before it. One code at most was held (held_at: where it
 * began; -1: none) and the character let it go, so when the character brings more such
 * characters than it has alone, the first is the held one; else it is the character, and what
 * was held is written. Leaves the conversion holding nothing and *pos at that first one. */
static int stop_at_lacking(ConversionObject *self, const char *data, Py_ssize_t *pos,
                           Py_ssize_t held_at, size_t len, uint32_t non_id, Output *out) {
    icv_iconv_fn iconv = self->module->entry.iconv;
    iconv(self->cd, NULL, NULL, NULL, NULL);
    if (held_at < 0) return STOP_NON_ID;
    if (non_id > lacking_alone(self, data + *pos, len)) {
        *pos = held_at;
        return STOP_NON_ID;
    }
    size_t held_len = (size_t)(*pos - held_at);
    uint32_t ignored;
    int error = call(iconv, self->cd, data + held_at, &held_len, out, &ignored);
    if (!error) error = call_flush(iconv, self->cd, out, &ignored);
    return error == ENOMEM ? ENOMEM : STOP_NON_ID;
}

/* Converts data[start..) until its end, illegal input (EILSEQ), an incomplete character at the
 * end (EINVAL) or, when asked, a character without a counterpart in the target (STOP_NON_ID).
 * The call counts such characters but goes past them, so to stop at one the input goes in blocks
 * and a block that met one is converted again, after a reset, in smaller blocks, down to one
 * character at a time. The reset is sound because a block never ends inside a sequence that the
 * module composes (a conjoining jamo at its end goes to the next block), and the conversion is
 * taken to hold nothing when the call begins: the callers keep such a sequence at the end of an
 * incremental encoder's text for its next text, and the from-hex flags, which carry codes too,
 * have no stop. One character at a time, a held code is followed (stop_at_lacking). */
static int convert(ConversionObject *self, const char *data, Py_ssize_t size, Py_ssize_t *pos,
                   int stop_non_id, Output *out) {
    Py_ssize_t block = stop_non_id ? MIN_BLOCK : (Py_ssize_t)MAX_CALL_INPUT;
    int one_by_one = 0;
    Py_ssize_t held_at = -1; /* one by one: where a code that the conversion holds began */
    while (*pos < size) {
        Py_ssize_t rest = size - *pos;
        Py_ssize_t take = rest < block ? rest : block;
        size_t used_before = out->used, left;
        uint32_t non_id;
        int error;
        if (one_by_one) {
            /* One character: the shortest input that the call consumes, or stops at. */
            for (take = 1;; take++) {
                left = (size_t)take;
                error = call(self->module->entry.iconv, self->cd, data + *pos, &left, out, &non_id);
                if (error != EINVAL || take == rest) break;
            }
        } else {
            /* A block cut inside a UTF-8 character would end with EINVAL, which hides its count. */
            if (self->module->split == SPLIT_UTF8) {
                while (take < rest && take > 1 && (data[*pos + take] & 0xC0) == 0x80)
                    take--;
                while (stop_non_id && take < rest && jamo_ends_at(data, *pos, *pos + take))
                    take -= 3;
                if (take == 0) {
                    one_by_one = 1;
                    continue;
                }
            }
            left = (size_t)take;
            error = call(self->module->entry.iconv, self->cd, data + *pos, &left, out, &non_id);
            if (stop_non_id && non_id == NON_ID_UNKNOWN && error != ENOMEM) {
                /* What the call consumed, again alone: it converts whole and tells its count. */
                size_t consumed = (size_t)take - left;
                out->used = used_before;
                if (call(self->module->entry.iconv, self->cd, data + *pos, &consumed, out,
                         &non_id) == ENOMEM)
                    return ENOMEM;
            }
        }
        if (error == ENOMEM) return error;
        if (non_id && stop_non_id) {
            out->used = used_before;
            if (one_by_one)
                return stop_at_lacking(self, data, pos, held_at, (size_t)take, non_id, out);
            /* The block again, in smaller ones, down to one character at a time. */
            self->module->entry.iconv(self->cd, NULL, NULL, NULL, NULL);
            held_at = -1;
            if (block > MIN_BLOCK)
                block = block / 8 > MIN_BLOCK ? block / 8 : MIN_BLOCK;
            else
                one_by_one = 1;
            continue;
        }
        Py_ssize_t consumed = take - (Py_ssize_t)left;
        /* A character that wrote nothing is held (or begins what is held). */
        if (out->used != used_before)
            held_at = -1;
        else if (held_at < 0 && consumed > 0)
            held_at = *pos;
        *pos += consumed;
        /* An incomplete character at the end of a block is read again with the next one. */
        if (error == EINVAL && take < rest && consumed > 0) continue;
        if (error) return error;
        if (stop_non_id && !one_by_one && block < MAX_BLOCK) block *= 2;
    }
    return 0;
}

/* The joined output of the pieces, as bytes or as the str of its UTF-8; frees the pieces. */
static PyObject *output_result(Output *pieces, size_t count, int as_text) {
    char *data[MAX_PIECES];
    size_t sizes[MAX_PIECES], total = 0;
    for (size_t i = 0; i < count; i++) {
        data[i] = pieces[i].data;
        sizes[i] = pieces[i].used;
        total += sizes[i];
    }
    PyObject *result = NULL;
    if (as_text) {
        result = text_from_utf8(data, sizes, count, count > 1);
    } else if ((result = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)total))) {
        for (size_t i = 0, at = 0; i < count; at += sizes[i], i++)
            memcpy(PyBytes_AS_STRING(result) + at, data[i], sizes[i]);
    }
    for (size_t i = 0; i < count; i++)
        PyMem_RawFree(pieces[i].data);
    return result;
}

static PyObject *conversion_convert(ConversionObject *self, PyObject *args, PyObject *kwds) {
    static char *keywords[] = {"data", "start", "stop_non_id", "text", NULL};
    PyObject *source;
    Py_ssize_t pos = 0;
    int stop_non_id = 0, as_text = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|npp", keywords, &source, &pos, &stop_non_id,
                                     &as_text))
        return NULL;
    if (!conversion_usable(self)) return NULL;
    /* Pieces on several threads need flags that hold nothing between calls, and a conversion
     * that holds nothing yet. */
    const int in_pieces = !(self->flags & FROM_HEX_FLAGS) && !self->may_hold;
    /* A str into a module that reads UTF-8: a long one in pieces, each made UTF-8 on its thread;
     * else in one piece on this conversion, made UTF-8 a block at a time. When that meets
     * anything but what the flags convert (or, to stop at them, a character without a
     * counterpart), the conversion, which held nothing before, is reset and the str converted
     * again below, where each stop is found. */
    if (PyUnicode_Check(source) && pos == 0 && self->module->split == SPLIT_UTF8 && in_pieces) {
        Output pieces[MAX_PIECES] = {{0}};
        size_t count = 0, utf8_len;
        int kind = PyUnicode_KIND(source);
        const void *units = PyUnicode_DATA(source);
        size_t length = (size_t)PyUnicode_GET_LENGTH(source);
        if (pieces_worth(length, max_threads)) {
            Py_BEGIN_ALLOW_THREADS count = encode_units_in_pieces(
                &self->module->entry, kind, units, length, max_threads, pieces, &utf8_len);
            Py_END_ALLOW_THREADS
        }
        for (size_t i = count; i < MAX_PIECES; i++) {
            PyMem_RawFree(pieces[i].data);
            pieces[i] = (Output){0};
        }
        if (!count && output_grow(&pieces[0], 2 * length + 16) == 0 &&
            convert_units(&self->module->entry, self->cd, kind, units, length, !stop_non_id,
                          &pieces[0], &utf8_len)) {
            count = 1;
            self->may_hold = length > 0;
        }
        if (count) {
            PyObject *output = output_result(pieces, count, as_text);
            return output ? Py_BuildValue("Nni", output, (Py_ssize_t)utf8_len, 0) : NULL;
        }
        PyMem_RawFree(pieces[0].data);
        self->module->entry.iconv(self->cd, NULL, NULL, NULL, NULL);
    }
    /* A str goes in as UTF-8: an ASCII one as it is, any other as a copy made here, with lone
     * surrogates in their 3-byte forms (which the module takes for characters that the target
     * lacks). Python's own UTF-8 form would stay with the str, as long again as its text. */
    Py_buffer view = {0};
    char *copy = NULL;
    const char *data;
    Py_ssize_t size;
    if (PyUnicode_Check(source) && PyUnicode_IS_ASCII(source)) {
        data = (const char *)PyUnicode_DATA(source);
        size = PyUnicode_GET_LENGTH(source);
    } else if (PyUnicode_Check(source)) {
        int kind = PyUnicode_KIND(source);
        const void *units = PyUnicode_DATA(source);
        size_t length = (size_t)PyUnicode_GET_LENGTH(source);
        copy = PyMem_RawMalloc(utf8_room(kind, length));
        if (!copy) return PyErr_NoMemory();
        Py_BEGIN_ALLOW_THREADS size = (Py_ssize_t)utf8_from_units(copy, kind, units, length);
        Py_END_ALLOW_THREADS data = copy;
    } else {
        if (PyObject_GetBuffer(source, &view, PyBUF_SIMPLE) < 0) return NULL;
        data = view.buf;
        size = view.len;
    }
    PyObject *result = NULL;
    if (pos < 0 || pos > size) {
        PyErr_SetString(PyExc_ValueError, "start is outside the data");
        goto done;
    }
    Output pieces[MAX_PIECES] = {{0}};
    size_t count = 0, tail = 0;
    /* Pieces for an input that is not to change meanwhile: a str, or a read-only buffer (bytes,
     * and the read-only view of them that bytes.decode() passes to a codec). */
    if ((PyUnicode_Check(source) || view.readonly) && in_pieces &&
        pieces_worth((size_t)(size - pos), max_threads)) {
        Py_BEGIN_ALLOW_THREADS count =
            convert_in_pieces(&self->module->entry, self->module->split, data + pos,
                              (size_t)(size - pos), max_threads, pieces, &tail);
        Py_END_ALLOW_THREADS
    }
    int error = 0;
    if (count) {
        pos = size - (Py_ssize_t)tail;
        error = tail ? EINVAL : 0;
    } else {
        for (size_t i = 0; i < MAX_PIECES; i++)
            PyMem_RawFree(pieces[i].data);
        pieces[0] = (Output){0};
        count = 1;
        size_t hint = (size_t)(size - pos) + (size_t)(size - pos) / 2 + 16;
        Py_ssize_t start = pos;
        error = output_grow(&pieces[0], hint) < 0
                    ? ENOMEM
                    : convert(self, data, size, &pos, stop_non_id, &pieces[0]);
        if (pos != start) self->may_hold = 1;
    }
    if (error == ENOMEM) {
        PyMem_RawFree(pieces[0].data);
        PyErr_NoMemory();
    } else if (error > 0 && error != EILSEQ && error != EINVAL) {
        PyMem_RawFree(pieces[0].data);
        errno = error;
        PyErr_SetFromErrno(PyExc_OSError);
    } else {
        PyObject *output = output_result(pieces, count, as_text);
        if (output) result = Py_BuildValue("Nni", output, pos, error);
    }
done:
    if (view.obj) PyBuffer_Release(&view);
    PyMem_RawFree(copy);
    return result;
}

static PyObject *conversion_measure(ConversionObject *self, PyObject *args) {
    /* The length of the illegal unit at data[start]: under ILLEGAL_TO_HEX the unit becomes six
     * bytes of hex form per byte, and with room for exactly 6 * n bytes the call consumes it
     * only when n is its length. */
    Py_buffer view;
    Py_ssize_t start;
    if (!PyArg_ParseTuple(args, "y*n", &view, &start)) return NULL;
    if (!conversion_usable(self) || start < 0 || start >= view.len) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "start is outside the data");
        PyBuffer_Release(&view);
        return NULL;
    }
    Py_ssize_t rest = view.len - start, length = rest;
    char scratch[6 * 32];
    for (Py_ssize_t n = 1; n <= rest && n <= 32; n++) {
        char *inbuf = (char *)view.buf + start, *outbuf = scratch;
        uint32_t inleft =
            (uint32_t)(rest < (Py_ssize_t)MAX_CALL_INPUT ? rest : (Py_ssize_t)MAX_CALL_INPUT);
        uint32_t outleft = (uint32_t)(6 * n);
        self->module->entry.iconv(self->cd, &inbuf, &inleft, &outbuf, &outleft);
        self->module->entry.iconv(self->cd, NULL, NULL, NULL, NULL);
        if (inbuf != (char *)view.buf + start) {
            length = inbuf - ((char *)view.buf + start);
            break;
        }
    }
    PyBuffer_Release(&view);
    return PyLong_FromSsize_t(length);
}

static PyObject *conversion_flush(ConversionObject *self, PyObject *args) {
    (void)args;
    if (!conversion_usable(self)) return NULL;
    Output out = {0};
    uint32_t non_id;
    int error = call_flush(self->module->entry.iconv, self->cd, &out, &non_id);
    self->may_hold = 0;
    if (error) {
        PyMem_RawFree(out.data);
        if (error == ENOMEM) return PyErr_NoMemory();
        errno = error;
        return PyErr_SetFromErrno(PyExc_OSError);
    }
    PyObject *output = output_result(&out, 1, 0);
    return output ? Py_BuildValue("NI", output, (unsigned int)non_id) : NULL;
}

static PyObject *conversion_reset(ConversionObject *self, PyObject *args) {
    (void)args;
    if (!conversion_usable(self)) return NULL;
    self->module->entry.iconv(self->cd, NULL, NULL, NULL, NULL);
    self->may_hold = 0;
    Py_RETURN_NONE;
}

static PyObject *conversion_close(ConversionObject *self, PyObject *args) {
    (void)args;
    conversion_release(self);
    Py_RETURN_NONE;
}

static PyMethodDef conversion_methods[] = {
    {"convert", (PyCFunction)(void (*)(void))conversion_convert, METH_VARARGS | METH_KEYWORDS,
     "convert(data, start=0, stop_non_id=False, text=False) -> (output, stop, errno)\n\n"
     "Converts data[start:] (a str goes in as UTF-8) until its end or a stop: errno is 0 at the "
     "end, EILSEQ at illegal input, EINVAL at an incomplete character that ends the data, -1 at "
     "a character without a counterpart when stop_non_id is set; stop is where the input "
     "stopped. The output is bytes, or a str decoded from UTF-8 when text is set."},
    {"measure", (PyCFunction)(void (*)(void))conversion_measure, METH_VARARGS,
     "measure(data, start) -> int: the length of the illegal unit at data[start], for a "
     "conversion opened with the flag ILLEGAL_TO_HEX alone."},
    {"flush", (PyCFunction)(void (*)(void))conversion_flush, METH_NOARGS,
     "flush() -> (output, non_id): writes what the conversion still holds and resets it; "
     "non_id is the number of held characters without a counterpart that it wrote."},
    {"reset", (PyCFunction)(void (*)(void))conversion_reset, METH_NOARGS,
     "reset(): drops what the conversion holds and returns it to its initial state."},
    {"close", (PyCFunction)(void (*)(void))conversion_close, METH_NOARGS,
     "close(): ends the conversion now; it is closed anyway when the object goes."},
    {NULL, NULL, 0, NULL}};

static PyTypeObject ConversionType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "icv_cp949._icv.Conversion",
    .tp_basicsize = sizeof(ConversionObject),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "An open conversion of a pair module; made by Module.open().",
    .tp_dealloc = (destructor)(void (*)(void))conversion_dealloc,
    .tp_methods = conversion_methods,
};

static PyObject *set_max_threads(PyObject *self, PyObject *args) {
    (void)self;
    Py_ssize_t count;
    if (!PyArg_ParseTuple(args, "n", &count)) return NULL;
    if (count < 1) {
        PyErr_SetString(PyExc_ValueError, "the number of threads must be at least 1");
        return NULL;
    }
    size_t previous = max_threads;
    max_threads = (size_t)count < MAX_PIECES ? (size_t)count : MAX_PIECES;
    return PyLong_FromSize_t(previous);
}

static PyMethodDef icv_functions[] = {
    {"set_max_threads", set_max_threads, METH_VARARGS,
     "set_max_threads(count) -> int: from now on, a long input is converted on at most count "
     "threads (1: on the caller's alone; no more than 8 in any case); returns the number before."},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef icv_module_def = {PyModuleDef_HEAD_INIT,
                                            "icv_cp949._icv",
                                            "The pair modules' conversions.",
                                            -1,
                                            icv_functions,
                                            NULL,
                                            NULL,
                                            NULL,
                                            NULL};

PyMODINIT_FUNC PyInit__icv(void) {
    if (PyType_Ready(&ModuleType) < 0 || PyType_Ready(&ConversionType) < 0) return NULL;
    PyObject *m = PyModule_Create(&icv_module_def);
    if (!m) return NULL;
    Py_INCREF(&ModuleType);
    if (PyModule_AddObject(m, "Module", (PyObject *)&ModuleType) < 0 ||
        PyModule_AddIntConstant(m, "ILLEGAL_DROP", ILLEGAL_DROP) < 0 ||
        PyModule_AddIntConstant(m, "INVALID_REPLACE", INVALID_REPLACE) < 0 ||
        PyModule_AddIntConstant(m, "ILLEGAL_TO_HEX", ILLEGAL_TO_HEX) < 0 ||
        PyModule_AddIntConstant(m, "ILLEGAL_FROM_HEX", ILLEGAL_FROM_HEX) < 0 ||
        PyModule_AddIntConstant(m, "NON_ID_DROP", NON_ID_DROP) < 0 ||
        PyModule_AddIntConstant(m, "NON_ID_TO_HEX", NON_ID_TO_HEX) < 0 ||
        PyModule_AddIntConstant(m, "STOP_NON_ID", STOP_NON_ID) < 0 ||
        PyModule_AddIntConstant(m, "SPLIT_NONE", SPLIT_NONE) < 0 ||
        PyModule_AddIntConstant(m, "SPLIT_CP949", SPLIT_CP949) < 0 ||
        PyModule_AddIntConstant(m, "SPLIT_UTF8", SPLIT_UTF8) < 0) {
        Py_DECREF(&ModuleType);
        Py_DECREF(m);
        return NULL;
    }
    return m;
}

// The loader's core: building a module's path and loading it. Plain functions over char buffers,
// without exceptions or anything of the C++ library, so that a shared object with a C ABI (the
// gconv bridge) links the same code as the host's C++ loader.
#pragma once

#include <stddef.h>

#include "generic_iconv/icv_module.h"

namespace icv {

// The entry points of a pair module, of the types that the interface gives hosts.
struct EntryPoints {
    icv_open_fn open = nullptr;
    icv_open_attr_fn open_attr = nullptr;
    icv_iconv_fn iconv = nullptr;
    icv_close_fn close = nullptr;
    icv_iconvstr_fn iconvstr = nullptr;
    icv_iconvctl_fn iconvctl = nullptr;
};
// The hosts' types are those of the functions that the interface declares.
static_assert(__is_same(icv_open_fn, decltype(&_icv_open)));
static_assert(__is_same(icv_open_attr_fn, decltype(&_icv_open_attr)));
static_assert(__is_same(icv_iconv_fn, decltype(&_icv_iconv)));
static_assert(__is_same(icv_close_fn, decltype(&_icv_close)));
static_assert(__is_same(icv_iconvstr_fn, decltype(&_icv_iconvstr)));
static_assert(__is_same(icv_iconvctl_fn, decltype(&_icv_iconvctl)));

enum class LoadStatus {
    ok,
    bad_name,      // an encoding name that may not become part of a path
    path_too_long, // the path does not fit the buffer
    cannot_open,   // dlopen failed
    no_entry,      // the module lacks an entry point
};

// An encoding name may hold only ASCII letters, digits, '-', '_' and '.', must not be empty and
// must not be "." or "..": no name can reach outside the module directory.
bool module_name_ok(const char *name);

// Writes "DIR/FROM%TO.so" and its terminating NUL into `buf` of `size` bytes; an empty or null
// `dir` is the current directory. Both names are checked first.
LoadStatus module_path(char *buf, size_t size, const char *dir, const char *from, const char *to);

// Loads the module file at `path` with RTLD_LAZY | RTLD_LOCAL and looks up its six entry points.
// A path without a '/' is taken relative to the current directory, never searched for. On
// success `*handle` and `*entry` are set; on failure nothing stays loaded and `*detail` (when not
// null) says why: dlerror's text for cannot_open, the missing symbol's name for no_entry.
LoadStatus open_module(const char *path, void **handle, EntryPoints *entry, const char **detail);

// Unloads a module that open_module loaded.
void close_module(void *handle);

} // namespace icv

// The loader's core: building a module's path and loading it. Plain functions over char buffers,
// without exceptions or anything of the C++ library, so that a shared object with a C ABI (the
// gconv bridge) links the same code as the host's C++ loader.
#pragma once

#include <stddef.h>

#include "generic_iconv/icv_module.h"

namespace icv {

// The entry points of a pair module, as the module declares them.
struct EntryPoints {
    decltype(&_icv_open) open = nullptr;
    decltype(&_icv_open_attr) open_attr = nullptr;
    decltype(&_icv_iconv) iconv = nullptr;
    decltype(&_icv_close) close = nullptr;
    decltype(&_icv_iconvstr) iconvstr = nullptr;
    decltype(&_icv_iconvctl) iconvctl = nullptr;
};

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

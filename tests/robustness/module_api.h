// The entry points of a module file loaded with dlopen, for tests that need a module built
// against the test transliteration library.
#pragma once

#include <dlfcn.h>

#include "generic_iconv/generic_iconv.h"

struct ModuleApi {
    void *lib = nullptr;
    decltype(&_icv_open) open = nullptr;
    decltype(&_icv_open_attr) open_attr = nullptr;
    decltype(&_icv_iconv) iconv = nullptr;
    decltype(&_icv_close) close = nullptr;
    decltype(&_icv_iconvstr) iconvstr = nullptr;

    // Loads the module once for the whole process; false when it or an entry point is missing.
    bool load(const char *path) {
        lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        open = reinterpret_cast<decltype(open)>(dlsym(lib, "_icv_open"));
        open_attr = reinterpret_cast<decltype(open_attr)>(dlsym(lib, "_icv_open_attr"));
        iconv = reinterpret_cast<decltype(iconv)>(dlsym(lib, "_icv_iconv"));
        close = reinterpret_cast<decltype(close)>(dlsym(lib, "_icv_close"));
        iconvstr = reinterpret_cast<decltype(iconvstr)>(dlsym(lib, "_icv_iconvstr"));
        return open && open_attr && iconv && close && iconvstr;
    }
};

// Whether the library at `path` is loaded in this process right now.
inline bool library_loaded(const char *path) {
    void *h = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

/*
 * Builds a pair module's path and opens it, using C strings, caller-provided buffers and status
 * codes instead of exceptions. module_path accepts only names that pass module_name_ok and joins
 * the pieces with append. open_module then resolves the entry points through find_entry and hands
 * out handle and table together, or neither. A handle it gave out goes back through close_module.
 */
#include "host/module_loader_core.h"

#include <dlfcn.h>
#include <limits.h>
#include <string.h>

namespace icv {

namespace {

bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// Appends `text` at `*at`, keeping room for the terminating NUL; false when it does not fit.
bool append(char *buf, size_t size, size_t *at, const char *text) {
    const size_t n = strlen(text);
    // `>=` reserves the NUL: with size 8 and *at 3, five bytes are left, so a text of 4 fits and
    // one of 5 does not. *at stays below size, so the subtraction cannot wrap.
    if (n >= size - *at) return false;
    memcpy(buf + *at, text, n);
    *at += n;
    buf[*at] = '\0';
    return true;
}

template <typename Fn> bool find_entry(void *handle, const char *name, Fn *slot) {
    dlerror();
    void *address = dlsym(handle, name);
    if (address == nullptr) return false;
    *slot = reinterpret_cast<Fn>(address);
    return true;
}

} // namespace

// Neither '/' nor '%' passes, so a name cannot leave the directory, and the '%' put between two
// names is the only one in the file name.
bool module_name_ok(const char *name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (const char *p = name; *p != '\0'; ++p)
        if (!name_char(*p)) return false;
    return true;
}

// An empty directory with UTF-8 and CP949 gives "./UTF-8%CP949.so". When the path does not fit,
// `buf` may hold its beginning, so use it only on ok.
LoadStatus module_path(char *buf, size_t size, const char *dir, const char *from, const char *to) {
    if (!module_name_ok(from) || !module_name_ok(to)) return LoadStatus::bad_name;
    if (size == 0) return LoadStatus::path_too_long;
    size_t at = 0;
    buf[0] = '\0';
    const bool fits = append(buf, size, &at, dir == nullptr || dir[0] == '\0' ? "." : dir) &&
                      append(buf, size, &at, "/") && append(buf, size, &at, from) &&
                      append(buf, size, &at, "%") && append(buf, size, &at, to) &&
                      append(buf, size, &at, ".so");
    return fits ? LoadStatus::ok : LoadStatus::path_too_long;
}

LoadStatus open_module(const char *path, void **handle, EntryPoints *entry, const char **detail) {
    *handle = nullptr;
    *entry = EntryPoints{};
    const char *file = path;
    char relative[PATH_MAX];
    // dlopen looks a name without a slash up in the library search path; "./" makes it mean the
    // file in the current directory.
    if (strchr(path, '/') == nullptr) {
        size_t at = 0;
        relative[0] = '\0';
        if (!append(relative, sizeof relative, &at, "./") ||
            !append(relative, sizeof relative, &at, path)) {
            if (detail != nullptr) *detail = "path too long";
            return LoadStatus::cannot_open;
        }
        file = relative;
    }
    void *h = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
    if (h == nullptr) {
        if (detail != nullptr) {
            const char *why = dlerror();
            *detail = why != nullptr ? why : "unknown error";
        }
        return LoadStatus::cannot_open;
    }
    // Filled locally and copied out only when complete, so on failure the caller keeps the null
    // handle and empty table set at the start.
    EntryPoints found;
    const char *missing = nullptr;
    if (!find_entry(h, "_icv_open", &found.open))
        missing = "_icv_open";
    else if (!find_entry(h, "_icv_open_attr", &found.open_attr))
        missing = "_icv_open_attr";
    else if (!find_entry(h, "_icv_iconv", &found.iconv))
        missing = "_icv_iconv";
    else if (!find_entry(h, "_icv_close", &found.close))
        missing = "_icv_close";
    else if (!find_entry(h, "_icv_iconvstr", &found.iconvstr))
        missing = "_icv_iconvstr";
    else if (!find_entry(h, "_icv_iconvctl", &found.iconvctl))
        missing = "_icv_iconvctl";
    if (missing != nullptr) {
        dlclose(h);
        if (detail != nullptr) *detail = missing;
        return LoadStatus::no_entry;
    }
    *handle = h;
    *entry = found;
    return LoadStatus::ok;
}

void close_module(void *handle) {
    if (handle != nullptr) dlclose(handle);
}

} // namespace icv

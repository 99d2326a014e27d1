/*
 * Builds the path of the module for one direction, trying the directory beside this shared object
 * before the installed one, and opens that file into the caller's PairModule, whose handle
 * unloading later clears.
 */
#include "gconv/pair_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

namespace icv_gconv {

namespace {

// The directory of this shared object's own file, or false.
bool own_directory(char *buf, size_t size) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&load_pair_module), &info) == 0 ||
        info.dli_fname == nullptr)
        return false;
    const char *slash = strrchr(info.dli_fname, '/');
    if (slash == nullptr) return false;
    const size_t n = static_cast<size_t>(slash - info.dli_fname);
    // sizeof counts the literal's closing NUL, so the second memcpy also ends the string: with n =
    // 8 and a literal of 5 characters, tail is 6 and size must be at least 14.
    const size_t tail = sizeof "/" ICV_GCONV_MODULE_DIR_RELATIVE;
    if (n + tail > size) return false;
    memcpy(buf, info.dli_fname, n);
    memcpy(buf + n, "/" ICV_GCONV_MODULE_DIR_RELATIVE, tail);
    return true;
}

} // namespace

bool load_pair_module(Direction direction, const char *encoding, PairModule *module) {
    const char *from = direction == Direction::to_utf8 ? encoding : "UTF-8";
    const char *to = direction == Direction::to_utf8 ? "UTF-8" : encoding;
    char dir[PATH_MAX];
    char path[PATH_MAX];
    // A file that exists here settles the choice: if it then fails to open, the installed
    // directory is not tried.
    const bool beside = own_directory(dir, sizeof dir) &&
                        icv::module_path(path, sizeof path, dir, from, to) == icv::LoadStatus::ok &&
                        access(path, F_OK) == 0;
    if (!beside && icv::module_path(path, sizeof path, ICV_GCONV_INSTALLED_MODULE_DIR, from, to) !=
                       icv::LoadStatus::ok)
        return false;
    return icv::open_module(path, &module->handle, &module->entry, nullptr) == icv::LoadStatus::ok;
}

void unload_pair_module(PairModule *module) {
    icv::close_module(module->handle);
    module->handle = nullptr;
}

} // namespace icv_gconv

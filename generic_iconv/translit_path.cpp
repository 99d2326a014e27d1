// The path of the optional transliteration library. It is the one thing that copies of a module
// built for different places differ in, so the build gives it to this file alone: an absolute
// path, used as it stands, or a bare file name, which is looked for in the directory that holds
// this copy of the module. The second is the default, so that the library installed beside the
// modules is found wherever they were installed, and the build tree's modules find the build
// tree's library; for modules installed in /usr/lib/iconv it is /usr/lib/iconv/quorvane.so.1.
#include "generic_iconv/translit_library.h"

#include <cstring>
#include <dlfcn.h>

#ifndef ICV_TRANSLIT_LIBRARY
#error "ICV_TRANSLIT_LIBRARY must give the transliteration library's path or file name"
#endif

namespace {

constexpr char CONFIGURED[] = ICV_TRANSLIT_LIBRARY;
static_assert(CONFIGURED[0] != '\0', "the transliteration library needs a name");

} // namespace

bool translit_library_path(char (&path)[TRANSLIT_PATH_MAX]) {
    static_assert(sizeof CONFIGURED <= TRANSLIT_PATH_MAX);
    if (std::strchr(CONFIGURED, '/') != nullptr) {
        std::memcpy(path, CONFIGURED, sizeof CONFIGURED);
        return true;
    }
    // The file that the loader mapped this code from, as the host named it when it loaded it.
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void *>(&translit_library_path), &self) == 0 ||
        self.dli_fname == nullptr)
        return false;
    const char *slash = std::strrchr(self.dli_fname, '/');
    if (slash == nullptr) return false; // no directory to look in: never the loader's search
    const size_t dir_len = static_cast<size_t>(slash - self.dli_fname) + 1;
    if (dir_len + sizeof CONFIGURED > TRANSLIT_PATH_MAX) return false;
    std::memcpy(path, self.dli_fname, dir_len);
    std::memcpy(path + dir_len, CONFIGURED, sizeof CONFIGURED);
    return true;
}

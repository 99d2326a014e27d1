#include "host/module_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/diagnostics.h"
#include "host/module_trust.h"

#ifndef ICV_MODULE_DIR_NAME
#error "ICV_MODULE_DIR_NAME must name the module directory relative to the prefix"
#endif
#ifndef ICV_INSTALLED_MODULE_DIR
#error "ICV_INSTALLED_MODULE_DIR must name the installed module directory"
#endif

namespace icv {

namespace fs = std::filesystem;

std::string module_dir_beside_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (exe.parent_path() / ".." / ICV_MODULE_DIR_NAME).lexically_normal().string();
}

std::string find_module_dir(const std::optional<std::string> &given) {
    // With rights its caller lacks, icvconv loads only the installed modules: the caller must
    // not pick the code that gets loaded, neither by a directory nor by a link to icvconv in a
    // directory of its own (which would put a module directory beside the executable).
    if (runs_privileged()) {
        if (given && !given->empty())
            report("--module-dir " + *given +
                   " is not honoured in a set-user-ID or set-group-ID run; the modules come from " +
                   ICV_INSTALLED_MODULE_DIR);
        return ICV_INSTALLED_MODULE_DIR;
    }
    if (given && !given->empty()) return *given;
    if (const char *env = secure_getenv("ICV_MODULE_DIR"); env && *env) return env;
    std::string beside = module_dir_beside_executable();
    std::error_code ec;
    if (!beside.empty() && fs::is_directory(beside, ec)) return beside;
    return ICV_INSTALLED_MODULE_DIR;
}

} // namespace icv

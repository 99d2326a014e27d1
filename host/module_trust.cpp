/*
 * Turns a path's owner and write bits into a refusal message or no value, and separately reports
 * raised rights.
 */
#include "host/module_trust.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace icv {

std::optional<std::string> untrusted_module_path(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    const char *what = S_ISDIR(st.st_mode) ? "module directory " : "module ";
    const std::string why = ": modules are code that runs in icvconv; ";
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return what + path + " belongs to user " + std::to_string(st.st_uid) +
               ", neither root nor the user running icvconv" + why +
               "use modules that belong to you or to root";
    // Mode 0775 is reported as "its group" and 0777 as "anyone": the bit for others picks the
    // wording when both are set.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return what + path + " can be written by " +
               (st.st_mode & S_IWOTH ? "anyone" : "its group") + why +
               "make it writable by its owner alone (chmod go-w " + path +
               ") or use another module directory";
    return std::nullopt;
}

bool runs_privileged() {
    // The kernel fixes this value at exec, so later changes of user ID do not alter the answer.
    return getauxval(AT_SECURE) != 0;
}

} // namespace icv

/*
 * Turns two encoding names into the canonical pair of a module file that exists. Both names pass a
 * character check first, then are resolved against the modules listed in the directory, and the
 * resolved pair gives the file name to look for. A bad name, a target fit for input only or a
 * missing file ends in LoadError.
 */
#include "host/pair_choice.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "host/encoding_alias.h"

namespace icv {

namespace fs = std::filesystem;

namespace {

std::string offered(const std::string &dir, const std::vector<EncodingPair> &available) {
    if (available.empty()) return "there are no conversion modules in " + dir;
    std::string text = "the conversions there (icvconv --list):";
    for (size_t i = 0; i < available.size(); ++i)
        text += (i ? ", " : " ") + available[i].from + " -> " + available[i].to;
    return text;
}

} // namespace

EncodingPair choose_pair(const std::string &dir, std::string_view from, std::string_view to) {
    for (std::string_view name : {from, to})
        if (!valid_encoding_name(name))
            throw LoadError("invalid encoding name '" + std::string(name) +
                            "': only letters, digits, '-', '_' and '.' are allowed");
    std::vector<EncodingPair> available;
    try {
        available = list_modules(dir);
    } catch (const fs::filesystem_error &) {
        // The load below names the path that is missing.
    }
    // After a failed listing `available` is empty, and resolution goes on without it.
    ResolvedName source = resolve_encoding_name(from, available);
    ResolvedName target = resolve_encoding_name(to, available);
    if (target.source_only)
        throw LoadError(std::string(to) + " can name the input only: it is read as " +
                        target.canonical + ", its superset, but " + target.canonical +
                        " output may hold codes that " + std::string(to) + " lacks");
    // An empty `dir` means the current directory.
    fs::path path =
        fs::path(dir.empty() ? "." : dir) / module_file_name(source.canonical, target.canonical);
    // With an error code, exists() reports a failed lookup as false instead of throwing, so that
    // too becomes the LoadError below.
    std::error_code ec;
    if (!fs::exists(path, ec))
        throw LoadError("no module converts " + std::string(from) + " to " + std::string(to) +
                        ": " + path.string() + " does not exist\n" + offered(dir, available));
    return {source.canonical, target.canonical};
}

} // namespace icv

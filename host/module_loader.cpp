/*
 * Wraps the loader's core in an owning object and turns its status codes into LoadError.
 * Module::load checks the names, builds the path and vets the directory and file before the
 * constructor opens the module; the order matters because opening already runs module code. Moves
 * hand the handle over, so one object at a time closes it. list_modules only reads file names and
 * loads nothing.
 */
#include "host/module_loader.h"

#include <limits.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "host/module_trust.h"

namespace icv {

namespace fs = std::filesystem;

Module Module::load(const std::string &dir, std::string_view from, std::string_view to) {
    const std::string from_name(from), to_name(to);
    for (const std::string &name : {from_name, to_name})
        // A NUL inside the name would cut it short on its way to the core.
        if (name.find('\0') != std::string::npos || !module_name_ok(name.c_str()))
            throw LoadError("invalid encoding name '" + name +
                            "': only letters, digits, '-', '_' and '.' are allowed");
    char path[PATH_MAX];
    if (module_path(path, sizeof path, dir.c_str(), from_name.c_str(), to_name.c_str()) !=
        LoadStatus::ok)
        throw LoadError("module path too long in " + dir);
    std::error_code ec;
    // Tested ahead of opening so that a pair without a module gets its own message instead of the
    // dynamic loader's.
    if (!fs::exists(path, ec))
        throw LoadError("no module converts " + from_name + " to " + to_name + ": " + path +
                        " does not exist");
    // Loading runs the module's code (its constructors, before any entry point is looked up).
    for (const std::string &place : {dir.empty() ? std::string(".") : dir, std::string(path)})
        if (std::optional<std::string> why = untrusted_module_path(place))
            throw LoadError("refusing to load " + std::string(path) + ": " + *why);
    return Module(path);
}

// When this throws, the destructor does not run; nothing leaks, since open_module leaves no module
// open on failure. `detail` is copied into the message at once, as the loader's error text may not
// outlast its next call.
Module::Module(std::string path) : path_(std::move(path)) {
    const char *detail = nullptr;
    switch (open_module(path_.c_str(), &handle_, &entry_points_, &detail)) {
    case LoadStatus::ok:
        return;
    case LoadStatus::no_entry:
        throw LoadError("module " + path_ + " lacks the entry point " + detail);
    default:
        throw LoadError("cannot load module " + path_ + ": " + detail);
    }
}

Module::Module(Module &&other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)),
      entry_points_(std::exchange(other.entry_points_, {})) {}

// The old module is closed before the new handle is taken over; without the self-check, assigning
// an object to itself would close the module it keeps.
Module &Module::operator=(Module &&other) noexcept {
    if (this != &other) {
        unload();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
        entry_points_ = std::exchange(other.entry_points_, {});
    }
    return *this;
}

Module::~Module() {
    unload();
}

void Module::unload() noexcept {
    close_module(handle_);
    handle_ = nullptr;
    entry_points_ = {};
}

std::vector<EncodingPair> list_modules(const std::string &dir) {
    std::vector<EncodingPair> pairs;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.empty() ? "." : dir)) {
        std::error_code ec;
        // An entry whose type cannot be determined counts as not regular and is skipped rather
        // than ending the listing.
        if (!entry.is_regular_file(ec)) continue;
        if (auto pair = parse_module_file_name(entry.path().filename().string()))
            pairs.push_back(std::move(*pair));
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

} // namespace icv

#include "host/module_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace icv {

namespace fs = std::filesystem;

namespace {

// Looks up `name` and stores it in `slot`, or names the missing symbol.
template <typename Fn>
void find_entry(void *handle, const std::string &path, const char *name, Fn &slot) {
    dlerror();
    void *address = dlsym(handle, name);
    if (!address) throw LoadError("module " + path + " lacks the entry point " + name);
    slot = reinterpret_cast<Fn>(address);
}

} // namespace

Module Module::load(const std::string &dir, std::string_view from, std::string_view to) {
    for (std::string_view name : {from, to})
        if (!valid_encoding_name(name))
            throw LoadError("invalid encoding name '" + std::string(name) +
                            "': only letters, digits, '-', '_' and '.' are allowed");
    fs::path path = fs::path(dir.empty() ? "." : dir) / module_file_name(from, to);
    std::error_code ec;
    if (!fs::exists(path, ec))
        throw LoadError("no module converts " + std::string(from) + " to " + std::string(to) +
                        ": " + path.string() + " does not exist");
    return Module(path.string());
}

Module::Module(std::string path) : path_(std::move(path)) {
    // The path always holds a '/', so dlopen never searches the library path for it.
    std::string file = path_.find('/') == std::string::npos ? "./" + path_ : path_;
    handle_ = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle_) {
        const char *why = dlerror();
        throw LoadError("cannot load module " + path_ + ": " + (why ? why : "unknown error"));
    }
    try {
        find_entry(handle_, path_, "_icv_open", entry_points_.open);
        find_entry(handle_, path_, "_icv_open_attr", entry_points_.open_attr);
        find_entry(handle_, path_, "_icv_iconv", entry_points_.iconv);
        find_entry(handle_, path_, "_icv_close", entry_points_.close);
        find_entry(handle_, path_, "_icv_iconvstr", entry_points_.iconvstr);
        find_entry(handle_, path_, "_icv_iconvctl", entry_points_.iconvctl);
    } catch (...) {
        unload();
        throw;
    }
}

Module::Module(Module &&other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)),
      entry_points_(std::exchange(other.entry_points_, {})) {}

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
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    entry_points_ = {};
}

std::vector<EncodingPair> list_modules(const std::string &dir) {
    std::vector<EncodingPair> pairs;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.empty() ? "." : dir)) {
        std::error_code ec;
        if (!entry.is_regular_file(ec)) continue;
        if (auto pair = parse_module_file_name(entry.path().filename().string()))
            pairs.push_back(std::move(*pair));
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

} // namespace icv

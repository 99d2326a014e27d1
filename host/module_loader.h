// Loading a pair module and finding its six entry points.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/encoding_name.h"
#include "host/module_loader_core.h"

namespace icv {

// A module that cannot be found or loaded, or that lacks an entry point. The message names the
// module's path and, for a missing entry point, the symbol.
class LoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A loaded pair module, a thin owner over the loader's core (module_loader_core.h). The module
// stays loaded while the object lives; conversions opened through it must be closed first.
class Module {
  public:
    // Loads `dir`/FROM%TO.so. The names are checked before they become part of the path, and
    // the directory and the file must be trusted (module_trust.h).
    static Module load(const std::string &dir, std::string_view from, std::string_view to);
    // Loads the module file at `path` (dlopen with RTLD_LAZY | RTLD_LOCAL).
    explicit Module(std::string path);
    Module(Module &&other) noexcept;
    Module &operator=(Module &&other) noexcept;
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    ~Module();

    const EntryPoints &entry_points() const { return entry_points_; }
    const std::string &path() const { return path_; }

  private:
    void unload() noexcept;

    std::string path_;
    void *handle_ = nullptr;
    EntryPoints entry_points_;
};

// The pair modules in `dir`, sorted; files whose names are not "FROM%TO.so" with valid names are
// left out. Throws std::filesystem::filesystem_error when the directory cannot be read.
std::vector<EncodingPair> list_modules(const std::string &dir);

} // namespace icv

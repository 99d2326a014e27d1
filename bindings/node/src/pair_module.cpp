#include "pair_module.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace icv_node {

namespace {

template <typename Fn> bool find_entry(void *handle, const char *name, Fn *slot) {
    void *address = dlsym(handle, name);
    *slot = reinterpret_cast<Fn>(address);
    return address != nullptr;
}

} // namespace

const PairModule *load_pair_module(const std::string &path, std::string *error) {
    // Worker threads load the addon too: the table of loaded modules is shared by all of them.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<PairModule>> loaded;
    std::lock_guard guard(lock);
    if (auto found = loaded.find(path); found != loaded.end()) return found->second.get();
    // RTLD_LOCAL: every pair module exports the same names.
    void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        *error = why != nullptr ? why : "cannot open " + path;
        return nullptr;
    }
    auto module = std::make_unique<PairModule>();
    if (!find_entry(handle, "_icv_open_attr", &module->open_attr) ||
        !find_entry(handle, "_icv_iconv", &module->iconv) ||
        !find_entry(handle, "_icv_close", &module->close)) {
        dlclose(handle);
        *error = path + " is not a pair module: it lacks an entry point";
        return nullptr;
    }
    return (loaded[path] = std::move(module)).get();
}

} // namespace icv_node

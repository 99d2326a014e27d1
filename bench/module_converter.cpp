// Drives this module the way a host does: dlopen from its build path, then its entry points.
#include "bench/converters.h"
#include "generic_iconv/icv_module.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <limits>

#ifndef ICV_MODULE_PATH
#error "ICV_MODULE_PATH must name the module's shared object"
#endif

namespace bench {
namespace {

// The entry points, typed after the module's own declarations.
struct ModuleApi {
    decltype(&_icv_open_attr) open_attr = nullptr;
    decltype(&_icv_iconv) iconv = nullptr;
    decltype(&_icv_close) close = nullptr;
    decltype(&_icv_iconvstr) iconvstr = nullptr;
};

// The module is loaded once and stays loaded for the life of the process.
const ModuleApi *load_module(std::string &error) {
    static ModuleApi api;
    static std::string load_error;
    static bool tried = false;
    if (!tried) {
        tried = true;
        void *handle = dlopen(ICV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            load_error = std::string("cannot load the module: ") + dlerror();
        } else {
            api.open_attr =
                reinterpret_cast<decltype(api.open_attr)>(dlsym(handle, "_icv_open_attr"));
            api.iconv = reinterpret_cast<decltype(api.iconv)>(dlsym(handle, "_icv_iconv"));
            api.close = reinterpret_cast<decltype(api.close)>(dlsym(handle, "_icv_close"));
            api.iconvstr = reinterpret_cast<decltype(api.iconvstr)>(dlsym(handle, "_icv_iconvstr"));
            if (!api.open_attr || !api.iconv || !api.close || !api.iconvstr)
                load_error = "the module lacks one of its entry points";
        }
    }
    if (!load_error.empty()) {
        error = load_error;
        return nullptr;
    }
    return &api;
}

std::string errno_text(const char *what, int err, size_t offset) {
    return std::string(what) + " failed with " + strerrorname_np(err) + " at input offset " +
           std::to_string(offset);
}

class ModuleConverter final : public Converter {
  public:
    ModuleConverter(const ModuleApi &api, void *cd, uint32_t flags)
        : api_(api), cd_(cd), str_flags_(flags & INVALID_REPLACE) {}
    ~ModuleConverter() override { api_.close(cd_); }

    const char *name() const override { return "module"; }

    bool convert(BytesIn in, BytesOut out, size_t &written) override {
        if (in.size() > MAX_COUNT || out.size() > MAX_COUNT) return fail("buffer over 4 GiB");
        char *ip = to_char(in.data());
        uint32_t il = static_cast<uint32_t>(in.size());
        char *op = reinterpret_cast<char *>(out.data());
        uint32_t ol = static_cast<uint32_t>(out.size());
        if (api_.iconv(cd_, &ip, &il, &op, &ol) == ICV_FAILED)
            return fail(errno_text("_icv_iconv", errno, in.size() - il));
        if (api_.iconv(cd_, nullptr, nullptr, &op, &ol) == ICV_FAILED)
            return fail(errno_text("the flush", errno, in.size()));
        written = out.size() - ol;
        return true;
    }

    bool convert_streaming(BytesIn in, size_t room, std::vector<unsigned char> *sink) override {
        if (in.size() > MAX_COUNT) return fail("input over 4 GiB");
        chunk_.resize(room);
        char *ip = to_char(in.data());
        uint32_t il = static_cast<uint32_t>(in.size());
        while (il > 0) {
            char *op = reinterpret_cast<char *>(chunk_.data());
            uint32_t ol = static_cast<uint32_t>(room);
            if (api_.iconv(cd_, &ip, &il, &op, &ol) == ICV_FAILED) {
                int err = errno;
                if (err != E2BIG || ol == room)
                    return fail(errno_text("_icv_iconv", err, in.size() - il));
            }
            if (sink) sink->insert(sink->end(), chunk_.data(), chunk_.data() + (room - ol));
        }
        char *op = reinterpret_cast<char *>(chunk_.data());
        uint32_t ol = static_cast<uint32_t>(room);
        if (api_.iconv(cd_, nullptr, nullptr, &op, &ol) == ICV_FAILED)
            return fail(errno_text("the flush", errno, in.size()));
        if (sink) sink->insert(sink->end(), chunk_.data(), chunk_.data() + (room - ol));
        return true;
    }

    // _icv_iconvstr opens, converts, flushes and closes a conversion of its own on every call.
    bool convert_string(BytesIn in, BytesOut out, size_t &written) override {
        uint32_t il = static_cast<uint32_t>(in.size());
        uint32_t ol = static_cast<uint32_t>(out.size());
        if (api_.iconvstr(to_char(in.data()), &il, reinterpret_cast<char *>(out.data()), &ol,
                          str_flags_) == ICV_FAILED)
            return fail(errno_text("_icv_iconvstr", errno, in.size() - il));
        if (il != 0) return fail("_icv_iconvstr stopped early (a NUL in the input?)");
        written = out.size() - ol;
        return true;
    }

  private:
    static constexpr size_t MAX_COUNT = std::numeric_limits<uint32_t>::max();
    // The entry points take char * for the input although they only read it.
    static char *to_char(const unsigned char *p) {
        return const_cast<char *>(reinterpret_cast<const char *>(p));
    }

    const ModuleApi &api_;
    void *cd_;
    uint32_t str_flags_;
    std::vector<unsigned char> chunk_;
};

} // namespace

std::unique_ptr<Converter> make_module_converter(IllegalPolicy policy, std::string &error) {
    const ModuleApi *api = load_module(error);
    if (api == nullptr) return nullptr;
    uint32_t flags = policy == IllegalPolicy::to_hex    ? ILLEGAL_TO_HEX
                     : policy == IllegalPolicy::replace ? INVALID_REPLACE
                                                        : 0;
    void *cd = api->open_attr(flags, nullptr);
    if (cd == ICV_BAD_HANDLE) {
        error = std::string("_icv_open_attr failed with ") + strerrorname_np(errno);
        return nullptr;
    }
    return std::make_unique<ModuleConverter>(*api, cd, flags);
}

} // namespace bench

// Drives this module the way a host does: dlopen from a module directory, then its entry
// points.
#include "bench/converters.h"
#include "generic_iconv/icv_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace bench {
namespace {

// The entry points, typed after the module's own declarations.
struct ModuleApi {
    // The pointer types follow the header's declarations; dlsym returns an untyped address, and
    // nothing at run time checks that the loaded module agrees with them.
    decltype(&_icv_open_attr) open_attr = nullptr;
    decltype(&_icv_iconv) iconv = nullptr;
    decltype(&_icv_close) close = nullptr;
    decltype(&_icv_iconvstr) iconvstr = nullptr;
};

const char *module_file(Direction dir) {
    return dir == Direction::to_utf8 ? "MS-CP949%UTF-8.so" : "UTF-8%MS-CP949.so";
}

// Each module is loaded once and stays loaded for the life of the process. A module of another
// path is another instance with its own code and tables, even when the files are alike.
const ModuleApi *load_module(Direction dir, const std::string &module_dir, std::string &error) {
    struct Loaded {
        ModuleApi api;
        std::string error;
    };
    // Map nodes do not move when others are inserted, so the returned pointer to an entry's api
    // stays valid while other threads load further modules.
    static std::map<std::pair<std::string, Direction>, Loaded> modules;
    static std::mutex lock; // threads open converters of their own at once
    std::lock_guard<std::mutex> hold(lock);
    // first is true only for the call that creates the entry. Later calls with the same directory
    // and direction reuse its api or its error, so a failed load is not tried again.
    auto [it, first] = modules.try_emplace({module_dir, dir});
    Loaded &m = it->second;
    if (first) {
        const std::string path = module_dir + "/" + module_file(dir);
        void *handle = nullptr;
        // Asking for the file first lets a module that is absent be reported apart from one that
        // is present but does not load.
        if (access(path.c_str(), F_OK) != 0)
            m.error = std::string(module_file(dir)) + " is not in " + module_dir + " (not built)";
        else if ((handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) == nullptr)
            m.error = std::string("cannot load the module: ") + dlerror();
        if (handle != nullptr) {
            ModuleApi &api = m.api;
            api.open_attr =
                reinterpret_cast<decltype(api.open_attr)>(dlsym(handle, "_icv_open_attr"));
            api.iconv = reinterpret_cast<decltype(api.iconv)>(dlsym(handle, "_icv_iconv"));
            api.close = reinterpret_cast<decltype(api.close)>(dlsym(handle, "_icv_close"));
            api.iconvstr = reinterpret_cast<decltype(api.iconvstr)>(dlsym(handle, "_icv_iconvstr"));
            if (!api.open_attr || !api.iconv || !api.close || !api.iconvstr)
                m.error = "the module lacks one of its entry points";
        }
    }
    if (!m.error.empty()) {
        error = m.error;
        return nullptr;
    }
    return &m.api;
}

std::string errno_text(const char *what, int err, size_t offset) {
    return std::string(what) + " failed with " + strerrorname_np(err) + " at input offset " +
           std::to_string(offset);
}

// Bytes of the illegal pair that the skip policy steps over.
constexpr uint32_t ILLEGAL_PAIR_LENGTH = 2;

// Owns one open conversion descriptor, which convert and convert_streaming share and the
// destructor closes. Both end a successful run with a flush, the call with null input, so that no
// state carries over into the next input.
class ModuleConverter final : public Converter {
  public:
    ModuleConverter(const ModuleApi &api, void *cd, uint32_t flags, bool skip, const char *name)
        : api_(api), cd_(cd), str_flags_(flags & INVALID_REPLACE), skip_(skip), name_(name) {}
    ~ModuleConverter() override { api_.close(cd_); }

    const char *name() const override { return name_; }

    bool convert(BytesIn in, BytesOut out, size_t &written) override {
        // The entry points count in uint32_t, and the casts below would wrap: 4,294,967,296 bytes
        // would become 0.
        if (in.size() > MAX_COUNT || out.size() > MAX_COUNT) return fail("buffer over 4 GiB");
        char *ip = to_char(in.data());
        uint32_t il = static_cast<uint32_t>(in.size());
        char *op = reinterpret_cast<char *>(out.data());
        uint32_t ol = static_cast<uint32_t>(out.size());
        // Each call moves the pointers and lowers the counts by what it consumed and wrote, so a
        // repeat resumes where the last one stopped. The count left gives the error offset: with
        // 10 bytes in and 4 left it is 6. Every skipped pair takes 2 from il, so the skipping
        // comes to an end.
        while (api_.iconv(cd_, &ip, &il, &op, &ol) == ICV_FAILED) {
            // The caller's own way with illegal input: step over it and go on.
            if (!skip_ || errno != EILSEQ || il < ILLEGAL_PAIR_LENGTH)
                return fail(errno_text("_icv_iconv", errno, in.size() - il));
            ip += ILLEGAL_PAIR_LENGTH;
            il -= ILLEGAL_PAIR_LENGTH;
        }
        // written is worked out after the flush, so that bytes the flush puts out are counted too.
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
                // E2BIG only means that the chunk is full, and the next round goes on with an
                // empty one. With ol still equal to room nothing was written; another round would
                // meet the same state and never end.
                if (err != E2BIG || ol == room)
                    return fail(errno_text("_icv_iconv", err, in.size() - il));
            }
            if (sink) sink->insert(sink->end(), chunk_.data(), chunk_.data() + (room - ol));
        }
        // The chunk's bytes have already gone to the sink, if there is one, so the flush can write
        // from its start. Empty input skips the loop and comes straight here.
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
        // Success with input left over still counts as failure, since the output would cover just
        // part of the string.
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
    bool skip_;
    // Not copied: the caller's string has to outlive the converter.
    const char *name_;
    std::vector<unsigned char> chunk_;
};

} // namespace

std::unique_ptr<Converter> make_module_converter(Direction dir, IllegalPolicy policy,
                                                 std::string &error, const std::string &module_dir,
                                                 const char *name) {
    const ModuleApi *api = load_module(dir, module_dir, error);
    if (api == nullptr) return nullptr;
    // skip and stop both open with 0. What tells them apart is the bool passed to the constructor,
    // which makes convert step over an illegal pair instead of failing.
    uint32_t flags = policy == IllegalPolicy::to_hex    ? ILLEGAL_TO_HEX
                     : policy == IllegalPolicy::replace ? INVALID_REPLACE
                     : policy == IllegalPolicy::drop    ? ILLEGAL_DROP
                                                        : 0;
    void *cd = api->open_attr(flags, nullptr);
    if (cd == ICV_BAD_HANDLE) {
        error = std::string("_icv_open_attr failed with ") + strerrorname_np(errno);
        return nullptr;
    }
    return std::make_unique<ModuleConverter>(*api, cd, flags, policy == IllegalPolicy::skip, name);
}

} // namespace bench

// One open conversion of a pair module, as a JavaScript object: `decode(buffer, final)` for a
// module that writes UTF-8, `encode(string, final)` for one that reads it, and `close()`. The
// conversion carries what a stream needs between calls (a lead byte that the chunk ended on, a
// hex form begun) and is closed by close() or, at the latest, when the object is collected.
#pragma once

#include <napi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pair_module.h"

namespace icv_node {

// What becomes of illegal input (decode) or of a character that the target lacks (encode).
enum class Errors { fatal = 0, replace = 1, ignore = 2, hex = 3 };

class Conversion : public Napi::ObjectWrap<Conversion> {
  public:
    static Napi::Function define(Napi::Env env);
    // The conversions opened and not yet closed, in every thread: what the tests check.
    static Napi::Value open_count(const Napi::CallbackInfo &info);

    // new Conversion(modulePath, name, errors, flags)
    explicit Conversion(const Napi::CallbackInfo &info);
    ~Conversion() override;

  private:
    Napi::Value decode(const Napi::CallbackInfo &info);
    Napi::Value encode(const Napi::CallbackInfo &info);
    void close(const Napi::CallbackInfo &info);

    // Converts `in` and appends to `out` until all of it is done or the module stops at illegal
    // or incomplete input; returns the errno of the stop (0 when done) and its place in `*at`.
    // Adds the number of characters that the target lacks to `*non_identical`.
    int run(const char *in, size_t length, std::string &out, size_t *at, uint64_t *non_identical);
    // Writes what the conversion still holds and resets it.
    void flush(std::string &out);
    void release();
    // Throws a TypeError with this code and `place` (offset or index), and resets the stream.
    [[noreturn]] void fail(Napi::Env env, const std::string &message, const char *code,
                           const char *place, double offset);
    // Throws for the first character before `limit` in `text` that the target lacks.
    [[noreturn]] void locate_unmappable(Napi::Env env, const std::string &text,
                                        size_t limit = std::string::npos);

    // The buffers of the last call, kept for the next: fresh ones of some megabytes cost more in
    // page faults than the conversion. Up to a bound: trim() frees larger ones.
    struct Scratch {
        std::string bytes;
        std::unique_ptr<char16_t[]> units;
        size_t units_size = 0;

        char16_t *units_for(size_t count);
        void trim();
    };

    Scratch scratch_;
    const PairModule *module_ = nullptr;
    void *cd_ = ICV_BAD_HANDLE;
    std::string name_;
    Errors errors_ = Errors::fatal;
    uint32_t flags_ = 0;
    // Decode: the stream offset of the next byte, and the lead byte that ended the last chunk.
    double position_ = 0;
    std::string pending_;
    // Encode: the index in the stream of the next UTF-16 unit.
    double index_ = 0;
};

} // namespace icv_node

// One open conversion of a pair module, as a JavaScript object: `decode(buffer, final)` for a
// module that writes UTF-8, `encode(string, final[, into])` for one that reads it, and `close()`.
// The conversion carries what a stream needs between calls (a lead byte that the chunk ended on, a
// hex form begun) and is closed by close() or, at the latest, when the object is collected.
#pragma once

#include <napi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode_pieces.h"
#include "pair_module.h"
#include "utf16.h"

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

    // Decodes `length` bytes at `data` into the scratch text: in pieces on several threads when
    // the input is large and can be cut, else with this conversion. Throws for illegal input
    // when the errors are fatal.
    void decode_into_text(Napi::Env env, const char *data, size_t length, bool final, double base);
    void release();
    // Throws a TypeError with this code and `place` (offset or index), and resets the stream.
    [[noreturn]] void fail(Napi::Env env, const std::string &message, const char *code,
                           const char *place, double offset);
    // Throws for the first character before `limit` in `text` that the target lacks.
    [[noreturn]] void locate_unmappable(Napi::Env env, std::string_view text,
                                        size_t limit = std::string::npos);
    uint32_t count_lacking(void *cd, const char *at) const;

    // The buffers of the last call, kept for the next: fresh ones of some megabytes cost more in
    // page faults than the conversion. Up to a bound: trim() frees larger ones.
    struct Scratch {
        std::string bytes;
        // Encode's input as UTF-8, at the size of the longest so far: sizing it anew would
        // clear it.
        std::string utf8;
        Utf16Output decoded;
        PieceBuffers pieces;

        void trim();
    };

    Scratch scratch_;
    const PairModule *module_ = nullptr;
    void *cd_ = ICV_BAD_HANDLE;
    std::string name_;
    bool cuts_after_ascii_ = false;
    Errors errors_ = Errors::fatal;
    uint32_t flags_ = 0;
    // Decode: the stream offset of the next byte, and the lead byte that ended the last chunk.
    double position_ = 0;
    std::string pending_;
    // Encode: the index in the stream of the next UTF-16 unit, and the last character of the
    // last chunk as UTF-8, which the conversion may still hold (a leading consonant).
    double index_ = 0;
    std::string held_;
};

} // namespace icv_node

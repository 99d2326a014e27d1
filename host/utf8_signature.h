// The UTF-8 signature: U+FEFF (the byte order mark, BOM) at the very start of a text, which
// marks it as UTF-8 and is no part of it. Anywhere else U+FEFF is a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/sink.h"

namespace icv {

inline constexpr std::string_view UTF8_SIGNATURE = "\xEF\xBB\xBF";

// Whether `head`, the first bytes of an input, starts with the signature. An input that does
// is UTF-8 whatever else it holds, which is how a guess at the input's encoding should take it.
inline bool starts_with_utf8_signature(std::string_view head) {
    return head.substr(0, UTF8_SIGNATURE.size()) == UTF8_SIGNATURE;
}

// Passes output on to the sink of the moment, starting it with the signature when asked. The
// signature comes with the first byte, so an output that stays empty stays empty. Writes at
// places go through when the sink takes them, once the signature is out.
class SignatureSink final : public PlacedSink {
  public:
    // What follows goes to `to`; with `signature`, after the signature.
    void start(Sink &to, bool signature) {
        to_ = &to;
        placed_to_ = dynamic_cast<PlacedSink *>(&to);
        pending_ = signature;
    }
    void write(const char *data, size_t size) override {
        if (size == 0) return;
        if (pending_) {
            pending_ = false;
            to_->write(UTF8_SIGNATURE.data(), UTF8_SIGNATURE.size());
        }
        to_->write(data, size);
    }
    std::optional<uint64_t> place(uint64_t reach) override {
        if (placed_to_ == nullptr || pending_) return std::nullopt;
        return placed_to_->place(reach);
    }
    void write_at(const char *data, size_t size, uint64_t offset) override {
        placed_to_->write_at(data, size, offset);
    }
    void placed(uint64_t end) override { placed_to_->placed(end); }
    void finish_placing(uint64_t end) override { placed_to_->finish_placing(end); }

  private:
    Sink *to_ = nullptr;
    PlacedSink *placed_to_ = nullptr;
    bool pending_ = false;
};

} // namespace icv

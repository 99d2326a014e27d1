// What icvconv finds out about input through the module itself, so that it works for any pair:
// the bytes of an illegal character, the policy's output for a character cut by the end of the
// input, and the characters without a counterpart that a failed call converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/conversion.h"

namespace icv {

class InputProbe {
  public:
    // Conversions of the module of `conversion` are opened when they are first needed; `flags`
    // is the word of `conversion`.
    InputProbe(const Conversion &conversion, uint32_t flags);
    InputProbe(const InputProbe &) = delete;
    InputProbe &operator=(const InputProbe &) = delete;
    ~InputProbe();

    // The bytes of the illegal input at `at` (with `left` bytes from there), as far as the
    // module's reader takes them: the module writes them as a hex form, and the smallest room
    // that takes that form shows how many there are. Empty when the module will not say.
    std::string illegal_bytes(const char *at, size_t left);

    // The output for a character cut by the end of the input, as the flags' policy makes it:
    // nothing under ILLEGAL_DROP; the target's replacement under INVALID_REPLACE, which the
    // module's one-shot conversion writes for an incomplete character; the hex form under
    // ILLEGAL_TO_HEX, which is ASCII text and so goes through the one-shot conversion as well.
    // No value when no policy applies. Throws std::runtime_error when the module fails.
    std::optional<std::string> incomplete_end(std::string_view bytes);

    // The characters without a counterpart in the target among `size` bytes at `at`, which
    // begin and end at characters: converted afresh, dropping whatever cannot be converted.
    uint64_t count_non_identical(const char *at, size_t size);

  private:
    std::string one_shot(std::string_view input, uint32_t str_flags);

    const Module &module_;
    uint32_t flags_;
    std::unique_ptr<Conversion> hex_;     // for illegal_bytes()
    std::unique_ptr<Conversion> counter_; // for count_non_identical()
    std::vector<char> scratch_;
};

} // namespace icv

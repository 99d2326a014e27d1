// What icvconv finds out about input through the module itself, so that it works for any pair:
// the bytes of an illegal character, the policy's output for a character cut by the end of the
// input, the characters without a counterpart that a failed call converted, and which of them a
// transliteration left with the replacement character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/conversion.h"

namespace icv {

// Characters without a counterpart that got the replacement character although the conversion
// transliterates: the library had no substitute for them (or none is installed). The others were
// transliterated.
struct Replaced {
    uint64_t count = 0;
    // The first of them, when there is one: where it begins in the stream, the line ends before
    // it, and its input bytes.
    uint64_t first_offset = 0;
    uint64_t first_lines = 0;
    std::string first_bytes;

    // Adds those of a later part of the stream, whose line ends are counted from `lines_before`.
    void add(const Replaced &later, uint64_t lines_before);
};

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

    // Whether the flags transliterate characters without a counterpart (no policy before it
    // applies), so that find_replaced() has something to tell.
    bool transliterates() const;

    // Adds to `replaced` the characters among `size` bytes at `at`, which begin and end at
    // characters and hold `count` characters without a counterpart, whose output is the same
    // with transliteration as without: the replacement character. `output` is what the
    // conversion wrote for the bytes, `offset` where they lie in the stream; the first one's
    // place is looked for only when `need_first`, and its line ends are left to the caller.
    // Costs about one more conversion of the bytes, which writes those characters as NI--XX
    // forms that give their bytes (halving the bytes instead when the output holds such forms
    // already), and each distinct character tried alone once.
    void find_replaced(const char *at, size_t size, uint64_t count, std::string_view output,
                       uint64_t offset, bool need_first, Replaced &replaced);

  private:
    std::string one_shot(std::string_view input, uint32_t str_flags);
    // The whole characters at the start of `size` bytes at `at`: the bytes they take, and how
    // many of them lack a counterpart.
    // With `ends`, a character held at the end of the bytes (decomposed Hangul waiting for what
    // follows) is counted as the end of the input would leave it.
    std::pair<size_t, uint64_t> count_prefix(const char *at, size_t size, bool ends = true);
    // The output of the one character at `at` through `conversion`, flushed.
    std::string convert_alone(Conversion &conversion, const char *at, size_t size);
    // The length of the character at `at`, 0 when the module takes none there.
    size_t first_length(const char *at, size_t size);
    // Whether the character of `bytes` lacking a counterpart gets the replacement character.
    bool got_replacement(const std::string &bytes);
    // The bytes of each character without a counterpart, in order; false when `output` holds
    // NI--XX forms, which would be mistaken for theirs.
    bool lacking_characters(const char *at, size_t size, uint64_t count, std::string_view output,
                            std::vector<std::string> &lacking);
    // Where character number `index` (from 0) of those lies, and its length, found by halving.
    bool locate(const char *at, size_t size, uint64_t index, size_t &offset, size_t &length);
    // find_replaced() for text with NI--XX forms of its own: halves until each part holds one.
    void replaced_by_halves(const char *at, size_t size, uint64_t count, uint64_t offset,
                            bool need_first, Replaced &replaced);

    const Module &module_;
    uint32_t flags_;
    std::unique_ptr<Conversion> hex_;     // for illegal_bytes()
    std::unique_ptr<Conversion> counter_; // for count_non_identical()
    // For find_replaced(): with the flags, and with them but for NON_ID_TRANSLIT.
    std::unique_ptr<Conversion> transliterating_;
    std::unique_ptr<Conversion> replacing_;
    std::unique_ptr<Conversion> hexing_;          // with NON_ID_TO_HEX
    std::unordered_map<std::string, bool> fates_; // got_replacement()'s answers
    std::vector<char> hex_scratch_;
    std::vector<char> scratch_;
};

} // namespace icv

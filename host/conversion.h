// One open conversion of a loaded module, driven with size_t counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "host/module_loader.h"

namespace icv {

// The result of a failed convert() or flush(); errno says why.
inline constexpr size_t CONVERT_FAILED = static_cast<size_t>(-1);

// What the module said about characters that the target lacks. A module call that fails reports
// no count, so a failed call that converted something leaves the count incomplete.
struct NonIdenticalCount {
    uint64_t counted = 0;
    bool complete = true;
};

class Conversion {
  public:
    // Opens a conversion of `module`, which must outlive it: with _icv_open when `flags` is 0,
    // else with _icv_open_attr. `slice_limit` is the largest count handed to the module in one
    // call; tests make it small, but never below the output of one character. Throws
    // std::system_error when the module refuses the open.
    explicit Conversion(const Module &module, uint32_t flags = 0,
                        uint32_t slice_limit = std::numeric_limits<uint32_t>::max());
    Conversion(const Conversion &) = delete;
    Conversion &operator=(const Conversion &) = delete;
    ~Conversion();

    // Converts as iconv(3) does. The module counts in 32 bits, so larger buffers are fed to it in
    // slices; an edge of a slice is never reported as an edge of the caller's buffers. Returns
    // the sum of the module's counts, or CONVERT_FAILED with errno set (E2BIG, EILSEQ, EINVAL or
    // whatever the module reports), the pointers and counts standing at the first character not
    // dealt with. `count`, when given, gets the counts of the calls that succeeded.
    size_t convert(const char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft,
                   NonIdenticalCount *count = nullptr);

    // Writes what the conversion still holds and returns it to its initial state (a call without
    // input). Returns the number of held characters it wrote without a counterpart (a Hangul
    // leading consonant that waited for its vowel), or CONVERT_FAILED with errno E2BIG when the
    // room is too short.
    size_t flush(char **outbuf, size_t *outbytesleft);

    // Returns the conversion to its initial state, dropping whatever it still holds.
    void reset();

    // The conversion's flags word (control request 1).
    uint32_t flags() const;

    const Module &module() const { return module_; }

  private:
    const Module &module_;
    const EntryPoints &entry_;
    void *cd_;
    uint32_t slice_limit_;
};

} // namespace icv

// Conversion calls of a pair module over input of any length, into a string of bytes or into
// UTF-16: the loop that the open conversions and the pieces of a large input share.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pair_module.h"
#include "utf16.h"

namespace icv_node {

// The output of conversion calls as it is, appended to a string.
class ByteSink {
  public:
    explicit ByteSink(std::string &out) : out_(out) {}
    // Room for `*size` bytes; `*size` may be lowered, never below `minimum`.
    char *room(size_t *size, size_t /*minimum*/) {
        used_ = out_.size();
        out_.resize(used_ + *size);
        return out_.data() + used_;
    }
    void wrote(size_t count) { out_.resize(used_ + count); }

  private:
    std::string &out_;
    size_t used_ = 0;
};

// The output of conversion calls, UTF-8, turned into UTF-16 a chunk at a time, while the chunk
// is still in the cache.
class Utf16Sink {
  public:
    Utf16Sink(Utf16Output &out, std::string &chunk) : out_(out), chunk_(chunk) {}
    char *room(size_t *size, size_t minimum) {
        constexpr size_t chunk_size = size_t{32} << 10;
        *size = std::min(*size, std::max(chunk_size, minimum));
        if (chunk_.size() < *size) chunk_.resize(*size);
        return chunk_.data();
    }
    void wrote(size_t count) { out_.append_utf8(chunk_.data(), count); }

  private:
    Utf16Output &out_;
    std::string &chunk_;
};

// The module counts bytes in 32 bits: longer input goes to it in slices of this size.
inline constexpr size_t max_slice = size_t{1} << 30;

// Converts `in` into `out` until all of it is done or the module stops at illegal or incomplete
// input; returns the errno of the stop (0 when done) and its place in `*at`. Adds the number of
// characters that the target lacks to `*non_identical`.
template <typename Sink>
int convert_input(const PairModule &module, void *cd, const char *in, size_t length, Sink &out,
                  size_t *at, uint64_t *non_identical) {
    const char *const start = in;
    // Room beyond the input's own size grows whenever a character does not fit.
    size_t spare = 64;
    while (length > 0) {
        const size_t slice = length < max_slice ? length : max_slice;
        size_t room = slice + slice / 2 + spare;
        char *const begin = out.room(&room, spare);
        char *inp = const_cast<char *>(in);
        auto inleft = static_cast<uint32_t>(slice);
        char *outp = begin;
        auto outleft = static_cast<uint32_t>(room);
        const uint32_t result = module.iconv(cd, &inp, &inleft, &outp, &outleft);
        const int error = result == ICV_FAILED ? errno : 0;
        out.wrote(static_cast<size_t>(outp - begin));
        const auto done = static_cast<size_t>(inp - in);
        in = inp;
        length -= done;
        if (error == 0) {
            *non_identical += result;
        } else if (error == E2BIG) {
            if (done == 0) spare *= 2;
        } else {
            *at = static_cast<size_t>(in - start);
            return error;
        }
    }
    return 0;
}

// Writes what the conversion still holds and resets it; returns the number of characters that
// the target lacks among them.
template <typename Sink> uint64_t flush_conversion(const PairModule &module, void *cd, Sink &out) {
    for (size_t room = 64;; room *= 2) {
        size_t size = room;
        char *const begin = out.room(&size, room);
        char *outp = begin;
        auto outleft = static_cast<uint32_t>(size);
        const uint32_t result = module.iconv(cd, nullptr, nullptr, &outp, &outleft);
        const int error = result == ICV_FAILED ? errno : 0;
        out.wrote(static_cast<size_t>(outp - begin));
        if (error != E2BIG) return error == 0 ? result : 0;
    }
}

} // namespace icv_node

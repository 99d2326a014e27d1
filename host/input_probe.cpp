#include "host/input_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace icv {

namespace {

// A character's whole output fits in 128 codes of at most 4 bytes.
constexpr size_t MAX_CHARACTER_OUTPUT = 512;
// More than any character of any reader takes.
constexpr size_t MAX_CHARACTER_INPUT = 64;

std::string hex_form(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += "IL--";
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

} // namespace

InputProbe::InputProbe(const Conversion &conversion, uint32_t flags)
    : module_(conversion.module()), flags_(flags) {}

InputProbe::~InputProbe() = default;

std::string InputProbe::illegal_bytes(const char *at, size_t left) {
    try {
        if (!hex_) hex_ = std::make_unique<Conversion>(module_, ILLEGAL_TO_HEX);
    } catch (const std::exception &) {
        return {};
    }
    left = std::min(left, MAX_CHARACTER_INPUT);
    char out[MAX_CHARACTER_OUTPUT];
    // With less room than the form needs, nothing is written and nothing consumed; with just
    // enough, the character is consumed and the room is used up, so nothing after it is.
    for (size_t room = 1; room <= sizeof out; ++room) {
        hex_->reset();
        const char *in = at;
        size_t in_left = left;
        char *o = out;
        size_t o_left = room;
        size_t result = hex_->convert(&in, &in_left, &o, &o_left);
        if (in != at) return std::string(at, in);
        if (result != CONVERT_FAILED || errno != E2BIG) break;
    }
    return {};
}

std::optional<std::string> InputProbe::incomplete_end(std::string_view bytes) {
    if (flags_ & ILLEGAL_DROP) return std::string();
    if (flags_ & INVALID_REPLACE) return one_shot(bytes, INVALID_REPLACE);
    if (flags_ & ILLEGAL_TO_HEX) return one_shot(hex_form(bytes), 0);
    return std::nullopt;
}

std::string InputProbe::one_shot(std::string_view input, uint32_t str_flags) {
    std::string out(64 + 8 * input.size(), '\0');
    uint32_t in_len = static_cast<uint32_t>(input.size());
    uint32_t out_len = static_cast<uint32_t>(out.size());
    errno = 0;
    std::string in(input); // the entry point takes a pointer that it does not write through
    uint32_t result =
        module_.entry_points().iconvstr(in.data(), &in_len, out.data(), &out_len, str_flags);
    if (result == ICV_FAILED || in_len != 0)
        throw std::runtime_error(std::string("cannot convert the end of the input: ") +
                                 (errno ? std::strerror(errno) : "the conversion stopped"));
    out.resize(out.size() - out_len);
    return out;
}

uint64_t InputProbe::count_non_identical(const char *at, size_t size) {
    if (!counter_)
        counter_ = std::make_unique<Conversion>(module_, (flags_ & FROM_HEX_FLAGS) | ILLEGAL_DROP |
                                                             NON_ID_DROP);
    // With everything dropped that cannot be converted, the output is seldom larger than twice
    // the input; the room grows when it is.
    if (scratch_.size() < 2 * size + 256) scratch_.resize(2 * size + 256);
    for (;;) {
        counter_->reset();
        const char *in = at;
        size_t in_left = size;
        char *out = scratch_.data();
        size_t room = scratch_.size();
        NonIdenticalCount count;
        size_t result = counter_->convert(&in, &in_left, &out, &room, &count);
        if (result != CONVERT_FAILED) return count.counted;
        if (errno == E2BIG && scratch_.size() < 64 * size + 4096) {
            scratch_.resize(scratch_.size() * 2);
            continue;
        }
        // The bytes do not end at a character after all: count the part that does.
        if (in == at || in_left == 0) return count.counted;
        size = static_cast<size_t>(in - at);
    }
}

} // namespace icv

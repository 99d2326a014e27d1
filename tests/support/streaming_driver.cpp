#include "tests/support/streaming_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ICV_DRIVER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ICV_DRIVER_ASAN 1
#endif
#ifdef ICV_DRIVER_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(addr, size) __asan_poison_memory_region((addr), (size))
#define UNPOISON(addr, size) __asan_unpoison_memory_region((addr), (size))
#else
#define POISON(addr, size) ((void)(addr), (void)(size))
#define UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

static_assert(std::is_same_v<decltype(&_icv_iconv), ConversionCall>,
              "the module's conversion call fits the driver as it is");

namespace {

// Bytes after the room that must stay untouched; under ASan they are poisoned as well, so that a
// write there is reported where it happens.
constexpr uint32_t CANARY = 32;
constexpr unsigned char CANARY_BYTE = 0xA5;
// What the room holds before a call, so that a write past the reported end shows.
constexpr unsigned char FILL_BYTE = 0x5A;
// errno before every call: the module never sets it, and a successful flush must leave errno
// alone.
constexpr int ERRNO_SENTINEL = EDOM;

const char OUT_OF_MEMORY[] = "test ran out of memory";

// The call of one conversion, its handle, and what it must keep to.
struct Conversion {
    ConversionCall call;
    void *cd;
    const StreamRules &rules;
};

// How one call ended.
struct CallEnd {
    uint32_t ret = 0;
    int err = 0;
    uint32_t consumed = 0;
    bool failed() const { return ret == ICV_FAILED; }
};

// The first broken rule of one call, or an empty string.
std::string call_fault(const CallEnd &r, bool flush, const StreamRules &rules, uint32_t room,
                       uint32_t ol, uint32_t in_len, uint32_t il, bool in_pointer_ok,
                       bool out_pointer_ok, bool input_changed, const std::string &room_fault) {
    const std::string call = flush ? "flush" : "conversion call";
    if (!room_fault.empty()) return call + " " + room_fault;
    if (ol > room) return call + " raised the output room";
    if (!out_pointer_ok) return call + ": output pointer and room disagree";
    if (il > in_len) return call + " raised the input count";
    if (flush && il != in_len) return "flush changed the input count";
    if (!flush && !in_pointer_ok) return call + ": consumed plus left is not the input";
    if (input_changed) return call + " changed its input";
    if (r.ret != 0 && !r.failed() && !rules.non_identical_possible)
        return call + " returned " + std::to_string(r.ret) + "; the target has every character";
    // A flush counts the held codes it writes without a counterpart (a Hangul L held for its
    // vowel): no more than comp_buf and hex_buf hold.
    if (flush && !r.failed() && r.ret > 10) return call + " returned " + std::to_string(r.ret);
    // Every non-identical character takes at least one byte of this call's input.
    if (!flush && !r.failed() && r.ret > in_len - il)
        return call + " counted " + std::to_string(r.ret) + " non-identical characters in " +
               std::to_string(in_len - il) + " bytes";
    if (r.failed() && r.err != E2BIG && (flush || (r.err != EILSEQ && r.err != EINVAL)))
        return call + " failed with " + errno_name(r.err);
    if (!r.failed() && r.err != (flush ? ERRNO_SENTINEL : 0))
        return call + " succeeded with errno " + errno_name(r.err);
    return {};
}

// Whether EINVAL left as many bytes as an unfinished character can have.
bool unfinished_character(const StreamRules &rules, uint32_t left) {
    return left >= 1 && (rules.longest_unfinished == 0 || left <= rules.longest_unfinished);
}

std::string einval_fault(uint32_t left) {
    return "EINVAL with " + std::to_string(left) + " bytes left";
}

uint32_t grow(uint32_t extra) {
    return extra == 0 ? 8 : std::min<uint32_t>(extra * 2, 1u << 16);
}

// One call on guarded buffers, which adds what it wrote to `o.out`; none after a broken rule,
// which is then in `o.fault`. With `flush` the call has no input (a flush and reset) and
// `in`/`in_len` are ignored. The input is copied into a buffer of its exact size, unless `in_place`
// says that it already ends where such a buffer ends (a window at the end of a GuardedInput).
std::optional<CallEnd> guarded_call(const Conversion &conv, const char *in, uint32_t in_len,
                                    bool flush, uint32_t room, bool in_place, StreamOutcome &o) {
    if (flush) in_len = 0;
    in_place = in_place && !flush;
    // An exact-size copy, so that ASan sees any read past the input.
    char *inbuf =
        in_place ? const_cast<char *>(in) : static_cast<char *>(std::malloc(in_len ? in_len : 1));
    GuardedRoom out(room);
    if (!inbuf || !out.ok()) {
        if (!in_place) std::free(inbuf);
        o.fault = OUT_OF_MEMORY;
        return std::nullopt;
    }
    if (in_len && !in_place) std::memcpy(inbuf, in, in_len);

    char *ip = inbuf;
    uint32_t il = in_len;
    char *op = out.data();
    uint32_t ol = room;
    CallEnd r;
    errno = ERRNO_SENTINEL;
    r.ret = conv.call(conv.cd, flush ? nullptr : &ip, &il, &op, &ol);
    r.err = errno;
    const std::string room_fault = out.check(ol <= room ? room - ol : 0);

    const bool in_pointer_ok = ip - inbuf == int64_t{in_len} - il;
    const bool out_pointer_ok = op - out.data() == int64_t{room} - ol;
    const bool input_changed = !in_place && in_len && std::memcmp(inbuf, in, in_len) != 0;
    if (!in_place) std::free(inbuf);
    o.fault = call_fault(r, flush, conv.rules, room, ol, in_len, il, in_pointer_ok, out_pointer_ok,
                         input_changed, room_fault);
    if (!o.fault.empty()) return std::nullopt;
    r.consumed = in_len - il;
    o.out.append(out.data(), room - ol);
    return r;
}

// Flushes in the rooms of `sizes` until the flush succeeds, or until a broken rule or `budget`
// calls without success set `o.fault`.
void flush_in_rooms(const Conversion &conv, SizeSource &sizes, size_t budget, StreamOutcome &o) {
    for (uint32_t extra = 0;; extra = grow(extra)) {
        if (budget-- == 0) {
            o.fault = "flush makes no progress";
            return;
        }
        const std::optional<CallEnd> c =
            guarded_call(conv, nullptr, 0, true, sizes.room() + extra, false, o);
        if (!c || !c->failed()) return;
    }
}

} // namespace

std::string errno_name(int err) {
    switch (err) {
    case 0:
        return "0";
    case E2BIG:
        return "E2BIG";
    case EILSEQ:
        return "EILSEQ";
    case EINVAL:
        return "EINVAL";
    case EBADF:
        return "EBADF";
    case ENOMEM:
        return "ENOMEM";
    case ERRNO_SENTINEL:
        return "unchanged";
    default:
        return "errno " + std::to_string(err);
    }
}

GuardedRoom::GuardedRoom(uint32_t size)
    : buf_(static_cast<char *>(std::malloc(size_t{size} + CANARY))), size_(size) {
    if (!buf_) return;
    std::memset(buf_, FILL_BYTE, size);
    std::memset(buf_ + size, CANARY_BYTE, CANARY);
    POISON(buf_ + size, CANARY);
}

GuardedRoom::~GuardedRoom() {
    if (buf_) UNPOISON(buf_ + size_, CANARY);
    std::free(buf_);
}

std::string GuardedRoom::check(uint32_t written) {
    UNPOISON(buf_ + size_, CANARY);
    for (uint32_t i = 0; i < CANARY; ++i)
        if (static_cast<unsigned char>(buf_[size_ + i]) != CANARY_BYTE)
            return "wrote past its room of " + std::to_string(size_) + " bytes";
    for (uint32_t i = std::min(written, size_); i < size_; ++i)
        if (static_cast<unsigned char>(buf_[i]) != FILL_BYTE)
            return "wrote past the end it reported (byte " + std::to_string(i) +
                   " of its room of " + std::to_string(size_) + " bytes changed)";
    return {};
}

GuardedInput::GuardedInput(std::string_view input)
    : input_(input), buf_(static_cast<char *>(std::malloc(input.empty() ? 1 : input.size()))) {
    // An empty view may have no data at all.
    if (buf_ && !input.empty()) std::memcpy(buf_, input.data(), input.size());
}

GuardedInput::~GuardedInput() {
    std::free(buf_);
}

bool GuardedInput::unchanged() const {
    return input_.empty() || std::memcmp(buf_, input_.data(), input_.size()) == 0;
}

StreamOutcome convert_streaming(ConversionCall call, void *cd, std::string_view input,
                                SizeSource &sizes, const StreamRules &rules) {
    StreamOutcome o;
    const Conversion conv{call, cd, rules};
    const size_t n = input.size();
    const GuardedInput whole(input);
    if (!whole.ok()) {
        o.fault = OUT_OF_MEMORY;
        return o;
    }
    size_t pos = 0, presented = 0;
    uint32_t extra = 0;
    bool starved = true;
    for (size_t budget = 256 + 32 * n; pos < n; --budget) {
        if (budget == 0) {
            o.fault = "conversion makes no progress at input offset " + std::to_string(pos);
            return o;
        }
        presented += std::min(sizes.chunk(starved), n - presented);
        const auto len = static_cast<uint32_t>(presented - pos);
        const bool at_end = presented == n;
        const std::optional<CallEnd> c =
            guarded_call(conv, at_end ? whole.at(pos) : input.data() + pos, len, false,
                         sizes.room() + extra, at_end, o);
        if (!c) {
            o.fault += " at input offset " + std::to_string(pos);
            return o;
        }
        pos += c->consumed;
        starved = c->consumed == len;
        if (!c->failed()) {
            o.non_identical += c->ret;
            extra = 0;
            if (starved) continue;
            if (rules.success_may_leave_input) break;
            o.fault = "conversion call succeeded with input left at offset " + std::to_string(pos);
            return o;
        }
        if (c->err == E2BIG) {
            extra = grow(extra);
            continue;
        }
        if (c->err == EINVAL && !unfinished_character(rules, len - c->consumed)) {
            o.fault = einval_fault(len - c->consumed) + " at offset " + std::to_string(pos);
            return o;
        }
        if (c->err == EINVAL && presented < n) { // the character goes on in the next chunk
            starved = true;
            continue;
        }
        o.err = c->err;
        break;
    }
    o.consumed = pos;
    if (!whole.unchanged()) {
        o.fault = "conversion call changed its input";
        return o;
    }
    flush_in_rooms(conv, sizes, 256 + 8 * n, o);
    return o;
}

StreamOutcome convert_in_one_call(ConversionCall call, void *cd, std::string_view input,
                                  uint32_t room, const StreamRules &rules) {
    StreamOutcome o;
    const Conversion conv{call, cd, rules};
    const auto n = static_cast<uint32_t>(input.size());
    if (n > 0) {
        const std::optional<CallEnd> c = guarded_call(conv, input.data(), n, false, room, false, o);
        if (!c) {
            o.fault += " (whole input)";
            return o;
        }
        o.consumed = c->consumed;
        if (c->failed() && c->err == E2BIG) {
            o.fault = "E2BIG with ample room (whole input)";
            return o;
        }
        if (!c->failed() && c->consumed != n && !rules.success_may_leave_input) {
            o.fault = "whole-input call succeeded with input left";
            return o;
        }
        if (c->failed() && c->err == EINVAL && !unfinished_character(rules, n - c->consumed)) {
            o.fault = einval_fault(n - c->consumed) + " (whole input)";
            return o;
        }
        o.err = c->failed() ? c->err : 0;
        o.non_identical = c->failed() ? 0 : c->ret;
    }
    const std::optional<CallEnd> f = guarded_call(conv, nullptr, 0, true, room, false, o);
    if (f && f->failed()) o.fault = "flush with ample room failed";
    return o;
}

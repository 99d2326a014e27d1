#include "fuzz/conversion_driver.h"

#include "encodings/UTF-8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

namespace {

// Bytes after the room that must stay untouched; under ASan they are poisoned as well, so a write
// there is reported where it happens.
constexpr size_t CANARY = 32;
constexpr unsigned char CANARY_BYTE = 0xA5;
// errno before a flush: the module never sets it, and a successful flush must leave errno alone.
constexpr int ERRNO_SENTINEL = EDOM;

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
    case EDOM:
        return "unchanged";
    default:
        return "errno " + std::to_string(err);
    }
}

// The first broken rule of one call, or an empty string.
std::string call_fault(const DrivenCall &r, bool flush, bool utf8_target, uint32_t room,
                       uint32_t ol, uint32_t in_len, uint32_t il, bool in_pointer_ok,
                       bool out_pointer_ok, bool input_changed, bool canary_ok) {
    const std::string call = flush ? "flush" : "conversion call";
    if (!canary_ok) return call + " wrote past its room of " + std::to_string(room) + " bytes";
    if (ol > room) return call + " raised the output room";
    if (!out_pointer_ok) return call + ": output pointer and room disagree";
    if (il > in_len) return call + " raised the input count";
    if (flush && il != in_len) return "flush changed the input count";
    if (!flush && !in_pointer_ok) return call + ": consumed plus left is not the input";
    if (input_changed) return call + " changed its input";
    if (r.ret != 0 && r.ret != ICV_FAILED && (flush || utf8_target))
        return call + " returned " + std::to_string(r.ret) +
               (flush ? "" : "; a UTF-8 target has no non-identical characters");
    // Every non-identical character takes at least one byte of this call's input.
    if (!r.failed() && r.ret > in_len - il)
        return call + " counted " + std::to_string(r.ret) + " non-identical characters in " +
               std::to_string(in_len - il) + " bytes";
    if (r.failed() && r.err != E2BIG && (flush || (r.err != EILSEQ && r.err != EINVAL)))
        return call + " failed with " + errno_name(r.err);
    if (!r.failed() && r.err != (flush ? ERRNO_SENTINEL : 0))
        return call + " succeeded with errno " + errno_name(r.err);
    return {};
}

// Whether EINVAL left as many bytes as an unfinished character can have: the lead byte of a
// CP949 pair, or one to five bytes of a UTF-8 sequence.
bool unfinished_character(void *cd, uint32_t left) {
    const uint32_t most = static_cast<const iconv_state *>(cd)->from_enc == &utf8_desc ? 5 : 1;
    return left >= 1 && left <= most;
}

uint32_t grow(uint32_t extra) {
    return extra == 0 ? 8 : std::min<uint32_t>(extra * 2, 1u << 16);
}

std::string describe(const char *what, uint32_t flags, const std::string &input) {
    return std::string(what) + " (flags " + hex32(flags) + ", input " + hex_dump(input) + ")";
}

} // namespace

std::string hex32(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        s += digits[(value >> shift) & 0xF];
    return s;
}

std::string hex_dump(const std::string &bytes, size_t max) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        if (i) s += ' ';
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    if (bytes.size() > max) s += " ... (" + std::to_string(bytes.size()) + " bytes)";
    if (bytes.empty()) s = "(empty)";
    return s;
}

char *open_room(uint32_t room) {
    char *buf = static_cast<char *>(std::malloc(room + CANARY));
    if (!buf) return nullptr;
    std::memset(buf, 0x5A, room);
    std::memset(buf + room, CANARY_BYTE, CANARY);
    POISON(buf + room, CANARY);
    return buf;
}

bool close_room(char *buf, uint32_t room) {
    UNPOISON(buf + room, CANARY);
    for (size_t i = 0; i < CANARY; ++i)
        if (static_cast<unsigned char>(buf[room + i]) != CANARY_BYTE) return false;
    return true;
}

std::string ByteReader::rest() {
    std::string s(reinterpret_cast<const char *>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return s;
}

std::string repeat_input(const std::string &input, uint8_t pick) {
    if (pick < 0xF0 || input.empty()) return input;
    const size_t times = std::max<size_t>(
        1, std::min<size_t>(size_t{1} << (pick & 0x0F), MAX_REPEATED_INPUT / input.size()));
    std::string r;
    r.reserve(input.size() * times);
    for (size_t i = 0; i < times; ++i)
        r += input;
    return r;
}

Schedule Schedule::read(ByteReader &in) {
    Schedule s;
    size_t steps = 1 + (in.u8() & 7);
    for (size_t i = 0; i < steps; ++i) {
        uint8_t c = in.u8();
        uint8_t r = in.u8();
        // Mostly small pieces, now and then everything at once.
        s.chunks.push_back(c >= 0xF0 ? (1u << 16) : c % 24u);
        s.rooms.push_back(r >= 0xF8 ? 65536u : r >= 0xF0 ? 4096u : r % 32u);
    }
    if (std::all_of(s.chunks.begin(), s.chunks.end(), [](uint32_t c) { return c == 0; }))
        s.chunks[0] = 1;
    return s;
}

std::string Schedule::describe() const {
    std::string s = "chunks";
    for (uint32_t c : chunks)
        s += ' ' + std::to_string(c);
    s += ", rooms";
    for (uint32_t r : rooms)
        s += ' ' + std::to_string(r);
    return s;
}

DrivenConversion::DrivenConversion(uint32_t flags, const StateSetup &setup)
    : cd_(_icv_open_attr(flags, nullptr)) {
    if (!ok()) return;
    iconv_state *st = static_cast<iconv_state *>(cd_);
    st->comp_table = setup.comp_table;
    st->comp_len = setup.comp_len;
    st->comp_dir = COMP_DIR_COMPOSE;
    st->via_iconvstr = setup.via_iconvstr ? 1 : 0;
}

DrivenConversion::~DrivenConversion() {
    if (ok()) _icv_close(cd_);
}

GuardedInput::GuardedInput(const std::string &input)
    : input_(input), buf_(static_cast<char *>(std::malloc(input.empty() ? 1 : input.size()))) {
    if (buf_) std::memcpy(buf_, input.data(), input.size());
}

GuardedInput::~GuardedInput() {
    std::free(buf_);
}

bool GuardedInput::unchanged() const {
    return std::memcmp(buf_, input_.data(), input_.size()) == 0;
}

DrivenCall guarded_call(void *cd, const char *in, uint32_t in_len, bool flush, uint32_t room,
                        bool in_place) {
    DrivenCall r;
    if (flush) in_len = 0;
    in_place = in_place && !flush;
    // Exact-size copies, so that ASan sees any read past the input.
    char *inbuf =
        in_place ? const_cast<char *>(in) : static_cast<char *>(std::malloc(in_len ? in_len : 1));
    char *outbuf = open_room(room);
    if (!inbuf || !outbuf) {
        if (!in_place) std::free(inbuf);
        std::free(outbuf);
        r.fault = "test ran out of memory";
        return r;
    }
    if (in_len && !in_place) std::memcpy(inbuf, in, in_len);

    char *ip = inbuf;
    uint32_t il = in_len;
    char *op = outbuf;
    uint32_t ol = room;
    errno = ERRNO_SENTINEL;
    r.ret = _icv_iconv(cd, flush ? nullptr : &ip, &il, &op, &ol);
    r.err = errno;
    const bool canary_ok = close_room(outbuf, room);

    const bool in_pointer_ok = ip - inbuf == int64_t{in_len} - il;
    const bool out_pointer_ok = op - outbuf == int64_t{room} - ol;
    const bool input_changed = !in_place && in_len && std::memcmp(inbuf, in, in_len) != 0;
    const bool utf8_target = static_cast<const iconv_state *>(cd)->to_enc == &utf8_desc;
    r.fault = call_fault(r, flush, utf8_target, room, ol, in_len, il, in_pointer_ok, out_pointer_ok,
                         input_changed, canary_ok);
    if (r.fault.empty()) {
        r.consumed = in_len - il;
        r.written.assign(outbuf, room - ol);
    }
    if (!in_place) std::free(inbuf);
    std::free(outbuf);
    return r;
}

void flush_in_rooms(void *cd, const Schedule &schedule, size_t &step, size_t budget, Outcome &o) {
    uint32_t extra = 0;
    for (;;) {
        if (budget-- == 0) {
            o.fault = "flush makes no progress";
            return;
        }
        DrivenCall c = guarded_call(cd, nullptr, 0, true, schedule.room(step++) + extra);
        if (!c.fault.empty()) {
            o.fault = c.fault;
            return;
        }
        o.out += c.written;
        if (!c.failed()) return;
        extra = grow(extra);
    }
}

Outcome convert_in_chunks(uint32_t flags, const StateSetup &setup, const std::string &input,
                          const Schedule &schedule) {
    Outcome o;
    DrivenConversion conv(flags, setup);
    if (!conv.ok()) {
        o.fault = "open failed";
        return o;
    }
    const size_t n = input.size();
    const GuardedInput whole(input);
    if (!whole.ok()) {
        o.fault = "test ran out of memory";
        return o;
    }
    size_t pos = 0, presented = 0, step = 0;
    uint32_t extra = 0;
    size_t budget = 256 + 32 * n;
    while (pos < n) {
        if (budget-- == 0) {
            o.fault = "conversion makes no progress (" + schedule.describe() + ")";
            return o;
        }
        presented = std::min(n, presented + schedule.chunk(step));
        uint32_t len = static_cast<uint32_t>(presented - pos);
        const bool at_end = presented == n;
        DrivenCall c = guarded_call(conv.handle(), at_end ? whole.at(pos) : input.data() + pos, len,
                                    false, schedule.room(step) + extra, at_end);
        ++step;
        if (!c.fault.empty()) {
            o.fault = c.fault + " at input offset " + std::to_string(pos);
            return o;
        }
        o.out += c.written;
        pos += c.consumed;
        if (!c.failed()) {
            if (c.consumed != len) {
                o.fault =
                    "conversion call succeeded with input left at offset " + std::to_string(pos);
                return o;
            }
            extra = 0;
            continue;
        }
        if (c.err == E2BIG) {
            extra = grow(extra);
            continue;
        }
        if (c.err == EINVAL && !unfinished_character(conv.handle(), len - c.consumed)) {
            o.fault = "EINVAL with " + std::to_string(len - c.consumed) + " bytes left at offset " +
                      std::to_string(pos);
            return o;
        }
        if (c.err == EINVAL && presented < n) continue; // the character goes on in the next chunk
        o.err = c.err;
        break;
    }
    o.consumed = pos;
    if (!whole.unchanged()) {
        o.fault = "conversion call changed its input";
        return o;
    }
    flush_in_rooms(conv.handle(), schedule, step, 256 + 8 * n, o);
    return o;
}

Outcome convert_whole(uint32_t flags, const StateSetup &setup, const std::string &input) {
    Outcome o;
    DrivenConversion conv(flags, setup);
    if (!conv.ok()) {
        o.fault = "open failed";
        return o;
    }
    const uint32_t n = static_cast<uint32_t>(input.size());
    // Six output bytes per input byte is the most any character gives (a hex form).
    const uint32_t ample = 8 * n + 64;
    if (n > 0) {
        DrivenCall c = guarded_call(conv.handle(), input.data(), n, false, ample);
        if (!c.fault.empty()) {
            o.fault = c.fault + " (whole input)";
            return o;
        }
        o.out = c.written;
        o.consumed = c.consumed;
        if (c.failed() && c.err == E2BIG) {
            o.fault = "E2BIG with ample room (whole input)";
            return o;
        }
        if (!c.failed() && c.consumed != n) {
            o.fault = "whole-input call succeeded with input left";
            return o;
        }
        if (c.failed() && c.err == EINVAL && !unfinished_character(conv.handle(), n - c.consumed)) {
            o.fault = "EINVAL with " + std::to_string(n - c.consumed) + " bytes left (whole input)";
            return o;
        }
        o.err = c.failed() ? c.err : 0;
    }
    DrivenCall f = guarded_call(conv.handle(), nullptr, 0, true, ample);
    if (!f.fault.empty() || f.failed()) {
        o.fault = f.fault.empty() ? "flush with ample room failed" : f.fault;
        return o;
    }
    o.out += f.written;
    return o;
}

std::string check_split_invariance(uint32_t flags, const StateSetup &setup,
                                   const std::string &input, const Schedule &schedule) {
    Outcome split = convert_in_chunks(flags, setup, input, schedule);
    if (!split.fault.empty())
        return describe(split.fault.c_str(), flags, input) + ", " + schedule.describe();
    Outcome whole = convert_whole(flags, setup, input);
    if (!whole.fault.empty()) return describe(whole.fault.c_str(), flags, input);
    if (split.err != whole.err || split.consumed != whole.consumed || split.out != whole.out)
        return describe("split conversion differs from the whole-buffer conversion", flags, input) +
               ", " + schedule.describe() + ": whole ended " + errno_name(whole.err) + " at " +
               std::to_string(whole.consumed) + " with " + hex_dump(whole.out) + "; split ended " +
               errno_name(split.err) + " at " + std::to_string(split.consumed) + " with " +
               hex_dump(split.out);
    return {};
}

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fuzz/conversion_driver.h"
#include "fuzz/fuzz_checks.h"

namespace {

// The most output one character gives under the one-shot flags: U+FFFD or a BMP character.
constexpr uint32_t MAX_CHAR_OUTPUT = 3;

// What a one-shot conversion must give, made the long way: a conversion opened with the same two
// flags and marked as a one-shot conversion, fed the whole input in the scheduled (mostly small)
// rooms until it ends, then flushed as the one-shot conversion flushes.
Outcome one_shot_reference(uint32_t str_flags, const std::string &input, const Schedule &schedule) {
    Outcome o;
    StateSetup setup;
    setup.via_iconvstr = true;
    DrivenConversion conv(str_flags & (NUL_IGNORE | INVALID_REPLACE), setup);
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
    size_t pos = 0, step = 0, budget = 256 + 32 * n;
    uint32_t extra = 0;
    while (pos < n) {
        if (budget-- == 0) {
            o.fault = "one-shot reference makes no progress";
            return o;
        }
        DrivenCall c = guarded_call(conv.handle(), whole.at(pos), static_cast<uint32_t>(n - pos),
                                    false, schedule.room(step++) + extra, true);
        if (!c.fault.empty()) {
            o.fault = c.fault + " (one-shot reference at offset " + std::to_string(pos) + ")";
            return o;
        }
        o.out += c.written;
        pos += c.consumed;
        if (!c.failed()) {
            // Success with input left is the stop before a NUL.
            if (pos < n && (input[pos] != '\0' || (str_flags & NUL_IGNORE)))
                o.fault = "one-shot conversion stopped at offset " + std::to_string(pos) +
                          " before a byte that is not a NUL it keeps";
            break;
        }
        if (c.err != E2BIG) {
            o.err = c.err;
            break;
        }
        extra = extra ? extra * 2 : 8;
    }
    o.consumed = pos;
    if (o.fault.empty() && !whole.unchanged())
        o.fault = "conversion call changed its input (one-shot reference)";
    if (o.fault.empty()) flush_in_rooms(conv.handle(), schedule, step, 256, o);
    return o;
}

struct StrResult {
    uint32_t ret = 0;
    int err = 0;
    uint32_t in_left = 0;
    uint32_t out_left = 0;
    std::string written;
    std::string fault;
};

StrResult guarded_iconvstr(const std::string &input, uint32_t room, uint32_t str_flags) {
    StrResult r;
    const uint32_t n = static_cast<uint32_t>(input.size());
    char *in = static_cast<char *>(std::malloc(n ? n : 1));
    char *out = open_room(room);
    if (!in || !out) {
        std::free(in);
        std::free(out);
        r.fault = "test ran out of memory";
        return r;
    }
    std::memcpy(in, input.data(), n);
    r.in_left = n;
    r.out_left = room;
    errno = EDOM;
    r.ret = _icv_iconvstr(in, &r.in_left, out, &r.out_left, str_flags);
    r.err = errno;
    if (!close_room(out, room))
        r.fault = "one-shot conversion wrote past its room of " + std::to_string(room);
    if (r.fault.empty() && std::memcmp(in, input.data(), n) != 0)
        r.fault = "one-shot conversion changed its input";
    if (r.fault.empty() && (r.in_left > n || r.out_left > room))
        r.fault = "one-shot conversion raised a count";
    if (r.fault.empty()) r.written.assign(out, room - r.out_left);
    std::free(in);
    std::free(out);
    return r;
}

// How the one-shot result must relate to the reference `ref` of the same input.
std::string compare(const StrResult &r, const Outcome &ref, uint32_t str_flags,
                    const std::string &input, const Schedule &schedule) {
    const size_t consumed = input.size() - r.in_left;
    const size_t written = r.written.size();
    if (written > ref.out.size() || ref.out.compare(0, written, r.written) != 0)
        return "output is not a prefix of the reference output " + hex_dump(ref.out);
    if (r.ret != ICV_FAILED) {
        if (r.ret != 0 || r.err != 0)
            return "success with result " + std::to_string(r.ret) + " and errno " +
                   std::to_string(r.err);
        if (ref.err != 0 || written != ref.out.size() || consumed != ref.consumed)
            return "success where the reference ended with errno " + std::to_string(ref.err) +
                   " at " + std::to_string(ref.consumed) + " with " + hex_dump(ref.out);
        return {};
    }
    if (r.err == EILSEQ || r.err == EINVAL) {
        if (r.err != ref.err || consumed != ref.consumed || written != ref.out.size())
            return "errno " + std::to_string(r.err) + " at " + std::to_string(consumed) +
                   " where the reference ended with errno " + std::to_string(ref.err) + " at " +
                   std::to_string(ref.consumed) + " with " + hex_dump(ref.out);
        return {};
    }
    if (r.err != E2BIG) return "failed with errno " + std::to_string(r.err);
    // E2BIG: the next character did not fit, or input was left when the room was used up.
    if (r.out_left >= MAX_CHAR_OUTPUT)
        return "E2BIG with " + std::to_string(r.out_left) + " bytes of room left";
    if (written == ref.out.size() && r.out_left > 0)
        return "E2BIG although the whole output fitted";
    if (consumed > ref.consumed) return "E2BIG after consuming more than the reference";
    // The consumed input must give exactly what was written.
    Outcome prefix = one_shot_reference(str_flags, input.substr(0, consumed), schedule);
    if (!prefix.fault.empty()) return prefix.fault;
    if (prefix.err != 0 || prefix.out != r.written)
        return "E2BIG after " + std::to_string(consumed) + " bytes, which convert to " +
               hex_dump(prefix.out);
    return {};
}

} // namespace

// Four bytes of flags (all bits, most of them ignored), two bytes for the room, a byte that may
// repeat the input, the schedule of the reference, then the input.
std::string check_iconvstr(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    const uint32_t str_flags = in.u32();
    const uint16_t room_pick = in.u16();
    const uint8_t repeat = in.u8();
    const Schedule schedule = Schedule::read(in);
    const std::string input = repeat_input(in.rest(), repeat);
    // From no room at all to more than any output needs; the top values give ample room.
    const uint32_t ample = 3 * static_cast<uint32_t>(input.size()) + 9;
    const uint32_t room = room_pick >= 0xF000 ? ample : room_pick % ample;

    const Outcome ref = one_shot_reference(str_flags, input, schedule);
    std::string fault = ref.fault;
    if (fault.empty()) {
        const StrResult r = guarded_iconvstr(input, room, str_flags);
        fault = r.fault.empty() ? compare(r, ref, str_flags, input, schedule) : r.fault;
    }
    if (fault.empty()) return fault;
    return fault + " (str_flags " + hex32(str_flags) + ", room " + std::to_string(room) +
           ", input " + hex_dump(input) + ")";
}

#include <cerrno>
#include <cstdint>

#include "fuzz/conversion_driver.h"
#include "fuzz/fuzz_checks.h"

namespace {

// The most output one character gives under the one-shot flags: U+FFFD or a BMP character.
constexpr uint32_t MAX_CHAR_OUTPUT = 3;

// All the input in the first call, then the rooms of the schedule: a one-shot conversion sees its
// whole input at once.
class WholeInputInRooms : public SizeSource {
  public:
    explicit WholeInputInRooms(const Schedule &schedule) : rooms_(schedule) {}
    size_t chunk(bool) override { return SIZE_MAX; }
    uint32_t room() override { return rooms_.room(); }

  private:
    ScheduleSizes rooms_;
};

// What a one-shot conversion must give, made the long way: a conversion opened with the same two
// flags and marked as a one-shot conversion, fed the whole input in the scheduled (mostly small)
// rooms until it ends, then flushed as the one-shot conversion flushes.
StreamOutcome one_shot_reference(uint32_t str_flags, const std::string &input,
                                 const Schedule &schedule) {
    StateSetup setup;
    setup.via_iconvstr = true;
    DrivenConversion conv(str_flags & (NUL_IGNORE | INVALID_REPLACE), setup);
    StreamOutcome o;
    if (!conv.ok()) {
        o.fault = "open failed";
        return o;
    }
    StreamRules rules = conv.rules();
    // Success with input left is the stop before a NUL.
    rules.success_may_leave_input = true;
    WholeInputInRooms sizes(schedule);
    o = convert_streaming(_icv_iconv, conv.handle(), input, sizes, rules);
    if (!o.fault.empty()) {
        o.fault += " (one-shot reference)";
        return o;
    }
    const size_t pos = o.consumed;
    if (o.err == 0 && pos < input.size() && (input[pos] != '\0' || (str_flags & NUL_IGNORE)))
        o.fault = "one-shot conversion stopped at offset " + std::to_string(pos) +
                  " before a byte that is not a NUL it keeps";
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
    const GuardedInput in(input);
    GuardedRoom out(room);
    if (!in.ok() || !out.ok()) {
        r.fault = "test ran out of memory";
        return r;
    }
    const auto n = static_cast<uint32_t>(input.size());
    r.in_left = n;
    r.out_left = room;
    errno = EDOM;
    r.ret =
        _icv_iconvstr(const_cast<char *>(in.at(0)), &r.in_left, out.data(), &r.out_left, str_flags);
    r.err = errno;
    const std::string room_fault = out.check(r.out_left <= room ? room - r.out_left : 0);
    if (!room_fault.empty()) r.fault = "one-shot conversion " + room_fault;
    if (r.fault.empty() && !in.unchanged()) r.fault = "one-shot conversion changed its input";
    if (r.fault.empty() && (r.in_left > n || r.out_left > room))
        r.fault = "one-shot conversion raised a count";
    if (r.fault.empty()) r.written.assign(out.data(), room - r.out_left);
    return r;
}

// How the one-shot result must relate to the reference `ref` of the same input.
std::string compare(const StrResult &r, const StreamOutcome &ref, uint32_t str_flags,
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
    StreamOutcome prefix = one_shot_reference(str_flags, input.substr(0, consumed), schedule);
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

    const StreamOutcome ref = one_shot_reference(str_flags, input, schedule);
    std::string fault = ref.fault;
    if (fault.empty()) {
        const StrResult r = guarded_iconvstr(input, room, str_flags);
        fault = r.fault.empty() ? compare(r, ref, str_flags, input, schedule) : r.fault;
    }
    if (fault.empty()) return fault;
    return fault + " (str_flags " + hex32(str_flags) + ", room " + std::to_string(room) +
           ", input " + hex_dump(input) + ")";
}

/*
 * Turns fuzz bytes into inputs and schedules, then checks that a conversion gives the same result
 * however it is cut up. Each check opens two separate conversions with the same flags and setup,
 * one driven in the schedule's pieces and one in a single call with ample room, and compares how
 * they end. Faults travel as text, and an empty string means that the check passed.
 */
#include "fuzz/conversion_driver.h"

#include "encodings/UTF-8.h"

#include <algorithm>

std::string hex32(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    // Leading zeros stay, so 0xB0A1 gives 0x0000B0A1.
    for (int shift = 28; shift >= 0; shift -= 4)
        s += digits[(value >> shift) & 0xF];
    return s;
}

std::string hex_dump(const std::string &bytes, size_t max) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        if (i) s += ' ';
        // Where char is signed, shifting 0xB0 unconverted would give a negative index into digits.
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    if (bytes.size() > max) s += " ... (" + std::to_string(bytes.size()) + " bytes)";
    if (bytes.empty()) s = "(empty)";
    return s;
}

std::string ByteReader::rest() {
    std::string s(reinterpret_cast<const char *>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return s;
}

std::string repeat_input(const std::string &input, uint8_t pick) {
    if (pick < 0xF0 || input.empty()) return input;
    // The low four bits of pick ask for 1 to 32768 copies, and the size limit cuts that down: 100
    // bytes with pick 0xFA ask for 1024 copies and get 81. An input longer than the limit makes
    // the quotient 0, which the outer max turns into one copy.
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
    // One to eight steps, so neither list is empty and the modulo in chunk() and room() has a
    // divisor.
    size_t steps = 1 + (in.u8() & 7);
    for (size_t i = 0; i < steps; ++i) {
        uint8_t c = in.u8();
        uint8_t r = in.u8();
        // Mostly small pieces, now and then everything at once.
        s.chunks.push_back(c >= 0xF0 ? (1u << 16) : c % 24u);
        s.rooms.push_back(r >= 0xF8 ? 65536u : r >= 0xF0 ? 4096u : r % 32u);
    }
    // With zero chunks alone, the cycle would never offer a byte of input. Exhausted fuzz data,
    // which reads as zeros, ends up here with one chunk of 1.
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
    // The table is borrowed, so the caller's array must outlive the conversion.
    st->comp_table = setup.comp_table;
    st->comp_len = setup.comp_len;
    st->comp_dir = COMP_DIR_COMPOSE;
    st->via_iconvstr = setup.via_iconvstr ? 1 : 0;
}

DrivenConversion::~DrivenConversion() {
    if (ok()) _icv_close(cd_);
}

// Reads the state record through the handle, so call it only when ok() holds.
StreamRules DrivenConversion::rules() const {
    const auto *st = static_cast<const iconv_state *>(cd_);
    StreamRules rules;
    // A CP949 character ends after its lead byte, a UTF-8 sequence after at most five bytes.
    rules.longest_unfinished = st->from_enc == &utf8_desc ? 5 : 1;
    rules.non_identical_possible = st->to_enc != &utf8_desc;
    return rules;
}

namespace {

StreamOutcome open_failed() {
    StreamOutcome o;
    o.fault = "open failed";
    return o;
}

StreamOutcome convert_in_chunks(uint32_t flags, const StateSetup &setup, const std::string &input,
                                const Schedule &schedule) {
    DrivenConversion conv(flags, setup);
    if (!conv.ok()) return open_failed();
    ScheduleSizes sizes(schedule);
    return convert_streaming(_icv_iconv, conv.handle(), input, sizes, conv.rules());
}

StreamOutcome convert_whole(uint32_t flags, const StateSetup &setup, const std::string &input) {
    DrivenConversion conv(flags, setup);
    if (!conv.ok()) return open_failed();
    // Six output bytes per input byte is the most any character gives (a hex form).
    const uint32_t ample = 8 * static_cast<uint32_t>(input.size()) + 64;
    return convert_in_one_call(_icv_iconv, conv.handle(), input, ample, conv.rules());
}

std::string describe(const char *what, uint32_t flags, const std::string &input) {
    return std::string(what) + " (flags " + hex32(flags) + ", input " + hex_dump(input) + ")";
}

} // namespace

std::string check_split_invariance(uint32_t flags, const StateSetup &setup,
                                   const std::string &input, const Schedule &schedule) {
    // Each run has its own handle, so no state carries over from one to the other.
    StreamOutcome split = convert_in_chunks(flags, setup, input, schedule);
    if (!split.fault.empty())
        return describe(split.fault.c_str(), flags, input) + ", " + schedule.describe();
    StreamOutcome whole = convert_whole(flags, setup, input);
    if (!whole.fault.empty()) return describe(whole.fault.c_str(), flags, input);
    // Output written before an error counts too: both runs must stop at the same byte with the
    // same errno and the same text.
    if (split.err != whole.err || split.consumed != whole.consumed || split.out != whole.out)
        return describe("split conversion differs from the whole-buffer conversion", flags, input) +
               ", " + schedule.describe() + ": whole ended " + errno_name(whole.err) + " at " +
               std::to_string(whole.consumed) + " with " + hex_dump(whole.out) + "; split ended " +
               errno_name(split.err) + " at " + std::to_string(split.consumed) + " with " +
               hex_dump(split.out);
    return {};
}

/*
 * Runs the engine on buffers it can check afterwards and turns each call into a plain record of
 * results. Conv owns the state and its private data, and its three kinds of call all go through
 * one function that guards the output and compares pointers with counts. The streaming helpers
 * instead hand the state to a shared driver, once in a single call and once in pieces with random
 * rooms, each time on a new Conv so that the two results can be compared. The remaining functions
 * turn codes and results into text.
 */
#include "tests/engine/engine_harness.h"

#include "tests/support/streaming_driver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include <gtest/gtest.h>

namespace {

// Extra bytes behind the room given to the engine. They are never announced to it, so any change
// there is a write past the end.
constexpr uint32_t GUARD = 16;
constexpr unsigned char GUARD_BYTE = 0xA5;

// Makes one engine call. with_input decides first, and with_output counts only without it; with
// both false all four pointers are null, which asks for a bare reset.
EngineCall call(iconv_state *st, const char *in, uint32_t in_len, bool with_input, bool with_output,
                uint32_t room) {
    // One spare byte, so that empty input still has a non-null position.
    std::vector<char> in_copy(in_len + 1, '\0');
    // A flush or reset arrives here with a null pointer and length 0, which must not reach memcpy.
    if (in_len) std::memcpy(in_copy.data(), in, in_len);
    char *in_ptr = in_copy.data();
    uint32_t in_left = in_len;
    std::vector<char> out(room + GUARD, static_cast<char>(GUARD_BYTE));
    char *out_ptr = out.data();
    uint32_t out_left = room;

    errno = ERRNO_SENTINEL;
    uint32_t ret;
    if (with_input)
        ret = _generic_iconv(st, &in_ptr, &in_left, &out_ptr, &out_left);
    else if (with_output)
        ret = _generic_iconv(st, nullptr, nullptr, &out_ptr, &out_left);
    else
        ret = _generic_iconv(st, nullptr, nullptr, nullptr, nullptr);
    // Taken right after the call, before the allocations and checks below can change errno.
    const int err = errno;

    EngineCall r{ret, err, {}, std::string(out.data(), out.size()), 0, in_left, out_left};
    const auto written = static_cast<uint32_t>(out_ptr - out.data());
    EXPECT_EQ(written, room - out_left) << "output position and room disagree";
    EXPECT_LE(written, room);
    // Capped at the room, so a wrong output position fails the checks above without making this
    // read run off the buffer.
    r.out.assign(out.data(), std::min(written, room));
    // Every byte past the reported end, in the room and beyond it, is as the caller left it.
    const uint32_t reported_end = std::min(written, room);
    for (uint32_t i = reported_end; i < room + GUARD; ++i)
        EXPECT_EQ(static_cast<unsigned char>(out[i]), GUARD_BYTE)
            << (i < room ? "changed past the reported end, at " : "written past the room, at ")
            << i;
    if (with_input) {
        r.consumed = static_cast<uint32_t>(in_ptr - in_copy.data());
        EXPECT_EQ(r.consumed, in_len - in_left) << "input position and count disagree";
    }
    return r;
}

} // namespace

// The state is zeroed by its member initializer, so the private data pointers start null and no
// compose table is set.
Conv::Conv(const encoding_desc *from, const encoding_desc *to, uint32_t flags) {
    st.from_enc = from;
    st.to_enc = to;
    st.flags = flags;
}

// Private data put in by hand must come from the malloc family or be set to null again before this
// runs. Null is fine for std::free.
Conv::~Conv() {
    std::free(st.from_enc_udata);
    std::free(st.to_enc_udata);
}

EngineCall Conv::convert(std::string_view in, uint32_t room) {
    return call(&st, in.data(), static_cast<uint32_t>(in.size()), true, true, room);
}

EngineCall Conv::flush(uint32_t room) {
    return call(&st, nullptr, 0, false, true, room);
}

EngineCall Conv::reset() {
    return call(&st, nullptr, 0, false, false, 0);
}

namespace {

void apply(Conv &c, const ConvSetup &setup) {
    c.st.flags = setup.flags;
    if (setup.table) c.set_table(setup.table, setup.table_len, COMP_DIR_COMPOSE);
}

// The engine's call as the streaming driver makes it: the handle is the state record.
uint32_t engine_call(void *cd, char **in, uint32_t *in_left, char **out, uint32_t *out_left) {
    return _generic_iconv(static_cast<iconv_state *>(cd), in, in_left, out, out_left);
}

// The pieces that end at the cuts, each handed over once the conversion starved on the last;
// rooms of 1 to max_room bytes.
class CutSizes : public SizeSource {
  public:
    // Keeps references to the cuts and the generator, so both must outlive the object. max_room
    // must be at least 1.
    CutSizes(const std::vector<size_t> &cuts, std::mt19937 &rng, uint32_t max_room)
        : cuts_(cuts), rng_(rng), rooms_(1, max_room) {}

    size_t chunk(bool starved) override {
        if (!starved) return 0;
        // Skips cuts already reached, which would give empty pieces. With cuts 2, 2, 5 the pieces
        // are 2, then 3, then SIZE_MAX - 5 for all the rest.
        while (next_ < cuts_.size() && cuts_[next_] <= offered_)
            ++next_;
        // Past the last cut, everything that is left.
        const size_t end = next_ < cuts_.size() ? cuts_[next_++] : SIZE_MAX;
        const size_t piece = end - offered_;
        offered_ = end;
        return piece;
    }
    uint32_t room() override { return rooms_(rng_); }

  private:
    const std::vector<size_t> &cuts_;
    std::mt19937 &rng_;
    std::uniform_int_distribution<uint32_t> rooms_;
    size_t next_ = 0;
    size_t offered_ = 0;
};

// A fault found by the driver marks the test as failed but does not stop it, so the result is
// still returned for comparison.
StreamResult result_of(const StreamOutcome &o) {
    if (!o.fault.empty()) ADD_FAILURE() << o.fault;
    return {o.out, static_cast<uint32_t>(o.consumed), o.err};
}

} // namespace

StreamResult run_whole(const ConvSetup &setup, std::string_view in) {
    Conv c(setup.from, setup.to);
    apply(c, setup);
    // The room is 65,536 bytes, so inputs for this helper must convert to no more than that.
    return result_of(convert_in_one_call(engine_call, &c.st, in, 1 << 16));
}

StreamResult run_split(const ConvSetup &setup, std::string_view in, const std::vector<size_t> &cuts,
                       std::mt19937 &rng, uint32_t max_room) {
    Conv c(setup.from, setup.to);
    apply(c, setup);
    CutSizes sizes(cuts, rng, max_room);
    return result_of(convert_streaming(engine_call, &c.st, in, sizes));
}

std::ostream &operator<<(std::ostream &os, const StreamResult &r) {
    os << "{out \"";
    static const char hex[] = "0123456789ABCDEF";
    // Taken as unsigned, so that bytes from 0x80 up give valid indexes: E9 prints as \xE9. The
    // backslash is escaped as well, which keeps the text unambiguous.
    for (unsigned char ch : r.out) {
        if (ch >= 0x20 && ch < 0x7F && ch != '\\')
            os << ch;
        else
            os << "\\x" << hex[ch >> 4] << hex[ch & 15];
    }
    return os << "\", consumed " << r.consumed << ", err " << r.err << "}";
}

// The length is in bytes, four to a code. Only the low byte of each code is kept, so 0x141 would
// also read as A.
std::string codes_text(const inc_t *codes, uint32_t length_bytes) {
    std::string s;
    for (uint32_t i = 0; i < length_bytes / 4; ++i)
        s += static_cast<char>(codes[i]);
    return s;
}

// Appends with an explicit length because most codes contain zero bytes: on a little-endian
// machine 0x41 becomes 41 00 00 00.
std::string wide(std::initializer_list<uint32_t> codes) {
    std::string s;
    for (uint32_t code : codes)
        s.append(reinterpret_cast<const char *>(&code), 4);
    return s;
}

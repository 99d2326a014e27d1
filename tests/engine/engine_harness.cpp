#include "tests/engine/engine_harness.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t GUARD = 16;
constexpr unsigned char GUARD_BYTE = 0xA5;

EngineCall call(iconv_state *st, const char *in, uint32_t in_len, bool with_input, bool with_output,
                uint32_t room) {
    // One spare byte, so that empty input still has a non-null position.
    std::vector<char> in_copy(in_len + 1, '\0');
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
    const int err = errno;

    EngineCall r{ret, err, {}, std::string(out.data(), out.size()), 0, in_left, out_left};
    const auto written = static_cast<uint32_t>(out_ptr - out.data());
    EXPECT_EQ(written, room - out_left) << "output position and room disagree";
    EXPECT_LE(written, room);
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

Conv::Conv(const encoding_desc *from, const encoding_desc *to, uint32_t flags) {
    st.from_enc = from;
    st.to_enc = to;
    st.flags = flags;
}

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

// Flushes until it succeeds, growing the room after each E2BIG.
void flush_all(Conv &c, StreamResult &r, uint32_t room) {
    for (int tries = 0; tries < 64; ++tries) {
        EngineCall f = c.flush(room);
        r.out += f.out;
        if (!f.failed()) return;
        EXPECT_EQ(f.err, E2BIG) << "a flush can only fail for room";
        if (f.err != E2BIG) return;
        room = room * 2 + 1;
    }
    ADD_FAILURE() << "the flush never succeeded";
}

} // namespace

StreamResult run_whole(const ConvSetup &setup, std::string_view in) {
    Conv c(setup.from, setup.to);
    apply(c, setup);
    StreamResult r{{}, 0, 0};
    if (!in.empty()) {
        EngineCall one = c.convert(in, 1 << 16);
        r.out = one.out;
        r.consumed = one.consumed;
        if (one.failed()) {
            r.err = one.err;
        } else {
            EXPECT_EQ(one.consumed, in.size()) << "a success consumes all input";
        }
    }
    flush_all(c, r, 1 << 16);
    return r;
}

StreamResult run_split(const ConvSetup &setup, std::string_view in, const std::vector<size_t> &cuts,
                       std::mt19937 &rng, uint32_t max_room) {
    Conv c(setup.from, setup.to);
    apply(c, setup);
    StreamResult r{{}, 0, 0};
    std::vector<size_t> ends(cuts);
    ends.push_back(in.size());
    size_t next_end = 0;
    size_t avail = 0; // input handed over so far
    uint32_t room = 0;
    bool stalled = false;
    for (int steps = 0; steps < 100000; ++steps) {
        if (r.consumed == avail) {
            while (next_end < ends.size() && ends[next_end] <= avail)
                ++next_end;
            if (next_end == ends.size()) break;
            avail = ends[next_end++];
        }
        room = stalled ? room * 2 + 1 : std::uniform_int_distribution<uint32_t>(1, max_room)(rng);
        EngineCall one = c.convert(in.substr(r.consumed, avail - r.consumed), room);
        r.out += one.out;
        r.consumed += one.consumed;
        stalled = one.consumed == 0 && one.out.empty();
        if (!one.failed()) {
            if (r.consumed != avail) {
                ADD_FAILURE() << "a success that left input at " << r.consumed;
                return r;
            }
            continue;
        }
        if (one.err == E2BIG) continue;
        if (one.err == EINVAL && next_end < ends.size()) {
            avail = ends[next_end++];
            stalled = false;
            continue;
        }
        r.err = one.err;
        break;
    }
    flush_all(c, r, std::uniform_int_distribution<uint32_t>(1, max_room)(rng));
    return r;
}

std::ostream &operator<<(std::ostream &os, const StreamResult &r) {
    os << "{out \"";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char ch : r.out) {
        if (ch >= 0x20 && ch < 0x7F && ch != '\\')
            os << ch;
        else
            os << "\\x" << hex[ch >> 4] << hex[ch & 15];
    }
    return os << "\", consumed " << r.consumed << ", err " << r.err << "}";
}

std::string codes_text(const inc_t *codes, uint32_t length_bytes) {
    std::string s;
    for (uint32_t i = 0; i < length_bytes / 4; ++i)
        s += static_cast<char>(codes[i]);
    return s;
}

std::string wide(std::initializer_list<uint32_t> codes) {
    std::string s;
    for (uint32_t code : codes)
        s.append(reinterpret_cast<const char *>(&code), 4);
    return s;
}

/*
 * Drives iconv(3) for the tests and gathers output, counts and the final error into an Outcome.
 * Descriptor owns the handle, one_call makes a single call with an exact room, and streamed loops
 * over pieces and then flushes; whole is streamed without cuts. The helpers hold gtest checks of
 * their own, so a broken pointer or count fails the test that called them.
 */
#include "gconv_test_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace icv_gconv_test {

namespace {

// The C library reads GCONV_PATH once, at the first iconv_open: set it before any test runs.
const bool gconv_path_set = setenv("GCONV_PATH", ICV_TEST_GCONV_DIR, 1) == 0;

} // namespace

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A failed iconv_open is not reported here; callers check ok() before they use the handle.
Descriptor::Descriptor(const char *to, const char *from) : cd_(iconv_open(to, from)) {
    EXPECT_TRUE(gconv_path_set);
}

Descriptor::~Descriptor() {
    if (ok()) iconv_close(cd_);
}

Outcome one_call(iconv_t cd, const std::string &in, size_t room) {
    std::string copy = in;
    // One byte more than iconv is told of, filled with a marker, so that a write past the room
    // shows up below.
    std::string out(room + 1, '\x5A');
    char *ip = copy.data();
    size_t in_left = copy.size();
    char *op = out.data();
    size_t out_left = room;
    Outcome o;
    errno = 0;
    const size_t r = iconv(cd, &ip, &in_left, &op, &out_left);
    o.err = r == static_cast<size_t>(-1) ? errno : 0;
    if (o.err == 0) o.irreversible = r;
    o.in_left = in_left;
    EXPECT_EQ(static_cast<size_t>(ip - copy.data()) + in_left, in.size()) << "input out of step";
    EXPECT_EQ(static_cast<size_t>(op - out.data()) + out_left, room) << "output out of step";
    EXPECT_EQ(out[room], '\x5A') << "written beyond the room";
    o.out.assign(out.data(), op);
    return o;
}

// Needs a room of at least 1, because doubling 0 never grows. With "A\xB0\xA1" cut at 2, the first
// piece ends in EINVAL, B0 is carried over, and the second piece becomes B0 A1.
Outcome streamed(iconv_t cd, const std::string &in, const std::vector<size_t> &cuts, size_t room) {
    Outcome o;
    // No conversion here writes more than 36 bytes for a byte of input.
    const size_t runaway = in.size() * 64 + 1024;
    std::string carry;
    size_t start = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(in.size());
    for (size_t i = 0; i < ends.size(); ++i) {
        const bool final_piece = i + 1 == ends.size();
        std::string piece = carry + in.substr(start, ends[i] - start);
        // Moved on before converting, so that in.size() - start counts just the later pieces if an
        // error ends the loop.
        start = ends[i];
        char *ip = piece.data();
        size_t in_left = piece.size();
        size_t this_room = room;
        while (in_left > 0) {
            std::string buf(this_room, '\0');
            char *op = buf.data();
            size_t out_left = this_room;
            errno = 0;
            const size_t r = iconv(cd, &ip, &in_left, &op, &out_left);
            const int err = r == static_cast<size_t>(-1) ? errno : 0;
            const size_t written = this_room - out_left;
            o.out.append(buf.data(), written);
            if (o.out.size() > runaway) {
                ADD_FAILURE() << "output without end";
                o.err = -1;
                return o;
            }
            if (err == 0) {
                o.irreversible += r;
                break;
            }
            // A three-byte character with a room of 1 is tried with 1, 2 and 4 bytes; once
            // something is written the room drops back to 1.
            if (err == E2BIG) {
                // Too little room for the next character: a caller makes more.
                this_room = written == 0 ? this_room * 2 : room;
                continue;
            }
            // In the last piece EINVAL falls through and is reported, as no more input can
            // complete the character.
            if (err == EINVAL && !final_piece) break;
            o.err = err;
            o.in_left = in_left + (in.size() - start);
            return o;
        }
        // Copies the unread tail while piece, which ip points into, still exists.
        carry.assign(ip, in_left);
    }
    // Reached only if no error ended the conversion. Its count is not added to irreversible.
    for (size_t flush_room = room;;) {
        std::string buf(flush_room, '\0');
        char *op = buf.data();
        size_t out_left = flush_room;
        errno = 0;
        const size_t r = iconv(cd, nullptr, nullptr, &op, &out_left);
        o.out.append(buf.data(), flush_room - out_left);
        if (r != static_cast<size_t>(-1) || o.out.size() > runaway) break;
        EXPECT_EQ(errno, E2BIG);
        if (errno != E2BIG) break;
        if (out_left == flush_room) flush_room *= 2;
    }
    return o;
}

std::vector<size_t> cuts_within(const std::string &in, std::vector<size_t> cuts) {
    // A cut at in.size() goes too, since streamed adds that end itself.
    std::erase_if(cuts, [&](size_t cut) { return cut >= in.size(); });
    return cuts;
}

Outcome whole(iconv_t cd, const std::string &in) {
    // The extra 64 bytes leave an empty input room for its flush.
    return streamed(cd, in, {}, in.size() * 16 + 64);
}

} // namespace icv_gconv_test

// One-shot string conversion: every way a call can end, and what it leaves in the caller's counts.
#include "tests/support/module_loader.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The module is loaded once for the whole suite and shared as a static. That works because the
// one-shot call takes no conversion handle, so no test leaves state for the next.
class IconvStr : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::string err = mod_.load(ICV_MODULE_PATH);
        ASSERT_TRUE(err.empty()) << err;
    }
    static void TearDownTestSuite() { mod_.unload(); }
    // Stops a test before it calls through a module that was not loaded.
    void SetUp() override { ASSERT_NE(mod_.dl, nullptr); }

    static inline IcvModule mod_;
};

// in_len and out_len are the counts as the call left them: input bytes not consumed and output
// room not used. out holds just the bytes written.
struct StrResult {
    uint32_t ret;
    int err;
    uint32_t in_len;
    uint32_t out_len;
    std::vector<unsigned char> out;
};

// Calls _icv_iconvstr on in with room bytes of output, filling the rest of the buffer with a
// sentinel so that writes beyond the room show.
StrResult one_shot(const IcvModule &m, const std::vector<unsigned char> &in, uint32_t room,
                   uint32_t str_flags) {
    // The call takes a non-const pointer, so it gets a copy that can be compared with the original
    // afterwards.
    std::vector<unsigned char> in_copy(in);
    std::vector<char> out(room + 4, '\x5A');
    StrResult r{};
    r.in_len = static_cast<uint32_t>(in.size());
    r.out_len = room;
    // A value no row expects, so that a success reporting 0 shows the call itself cleared errno.
    errno = EDOM;
    r.ret = m.iconvstr(reinterpret_cast<char *>(in_copy.data()), &r.in_len, out.data(), &r.out_len,
                       str_flags);
    // Saved at once, before the checks below can run anything that changes errno.
    r.err = errno;
    EXPECT_LE(r.out_len, room);
    const uint32_t written = room - r.out_len;
    // Starts at the end of the reported output, not at room, so bytes inside the room that the
    // count does not own up to are caught too.
    for (size_t i = written; i < out.size(); ++i)
        EXPECT_EQ(out[i], '\x5A') << "byte " << i << " written beyond the output";
    EXPECT_EQ(in_copy, in) << "input modified";
    r.out.assign(out.begin(), out.begin() + written);
    return r;
}

// U+FFFD in UTF-8, the three bytes INVALID_REPLACE puts in place of an illegal or incomplete
// sequence.
const std::vector<unsigned char> FFFD = {0xEF, 0xBF, 0xBD};

std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

// The outcome table, row by row, with the variants its flags select.
TEST_F(IconvStr, OutcomeTable) {
    struct Case {
        const char *what;
        std::vector<unsigned char> in;
        uint32_t room;
        uint32_t flags;
        uint32_t ret;
        int err; // a conversion call clears errno, so a success reports 0
        uint32_t in_len;
        std::vector<unsigned char> out;
    };
    // Four two-byte CP949 codes, each of which becomes three bytes of UTF-8, so 8 bytes in give 12
    // out.
    const std::vector<unsigned char> hangul = {0xB0, 0xA1, 0x81, 0x41, 0xC4, 0xA1, 0xB1, 0xB9};
    const std::vector<unsigned char> hangul_utf8 = {0xEA, 0xB0, 0x80, 0xEA, 0xB0, 0x82,
                                                    0xEC, 0xB9, 0x98, 0xEA, 0xB5, 0xAD};
    // in_len counts from the start of whatever stopped the call, which stays unconsumed. For 41 A2
    // E6 42 the stop is at A2, leaving 3; for 41 00 42 it is at the NUL, leaving 2. In the row
    // whose replacement does not fit, "A" uses one of 3 bytes, and the 2 left are too few for
    // U+FFFD, so the illegal pair remains.
    const Case cases[] = {
        {"all converted", hangul, 64, 0, 0, 0, 0, hangul_utf8},
        {"all converted, exact room", bytes("AB"), 2, 0, 0, 0, 0, bytes("AB")},
        {"stops before NUL", bytes({0x41, 0x00, 0x42}), 3, 0, 0, 0, 2, bytes("A")},
        {"NUL ignored", bytes({0x41, 0x00, 0x42}), 3, NUL_IGNORE, 0, 0, 0, bytes("AB")},
        {"NUL first", bytes({0x00, 0x41}), 3, 0, 0, 0, 2, {}},
        {"illegal", bytes({0x41, 0xA2, 0xE6, 0x42}), 16, 0, ICV_FAILED, EILSEQ, 3, bytes("A")},
        {"illegal replaced", bytes({0x41, 0xA2, 0xE6, 0x42}), 16, INVALID_REPLACE, 0, 0, 0,
         cat({bytes("A"), FFFD, bytes("B")})},
        {"stray lead leaves the LF", bytes({0x41, 0x81, 0x0A, 0x42}), 16, INVALID_REPLACE, 0, 0, 0,
         cat({bytes("A"), FFFD, bytes("\nB")})},
        {"illegal pair spans both bytes", bytes({0x41, 0x81, 0xFF, 0x42}), 16, INVALID_REPLACE, 0,
         0, 0, cat({bytes("A"), FFFD, bytes("B")})},
        {"0x80 at the end is illegal", bytes({0x41, 0x80}), 16, 0, ICV_FAILED, EILSEQ, 1,
         bytes("A")},
        {"incomplete", bytes({0x41, 0xB0}), 16, 0, ICV_FAILED, EINVAL, 1, bytes("A")},
        {"incomplete replaced", bytes({0x41, 0xB0}), 16, INVALID_REPLACE, 0, 0, 0,
         cat({bytes("A"), FFFD})},
        {"next character does not fit", bytes({0xB0, 0xA1}), 2, 0, ICV_FAILED, E2BIG, 2, {}},
        {"room used up before a NUL", bytes({0x41, 0x00}), 1, 0, ICV_FAILED, E2BIG, 1, bytes("A")},
        {"room used up before an ignored NUL", bytes({0x41, 0x00}), 1, NUL_IGNORE, ICV_FAILED,
         E2BIG, 1, bytes("A")},
        {"replacement does not fit", bytes({0x41, 0xA2, 0xE6}), 3, INVALID_REPLACE, ICV_FAILED,
         E2BIG, 2, bytes("A")},
        // Only bits 0x0001 and 0x0002 of the flags reach the conversion.
        {"drop flag ignored", bytes({0x41, 0xA2, 0xE6, 0x42}), 16, ILLEGAL_DROP, ICV_FAILED, EILSEQ,
         3, bytes("A")},
        {"hex flag ignored", bytes({0x41, 0xA2, 0xE6, 0x42}), 16, ILLEGAL_TO_HEX, ICV_FAILED,
         EILSEQ, 3, bytes("A")},
        {"from-hex flag ignored", bytes("IL--41"), 16, ILLEGAL_FROM_HEX, 0, 0, 0, bytes("IL--41")},
        {"all other bits ignored", bytes({0x41, 0xA2, 0xE6, 0x42}), 16, ~uint32_t{3}, ICV_FAILED,
         EILSEQ, 3, bytes("A")},
    };
    for (const Case &c : cases) {
        const StrResult r = one_shot(mod_, c.in, c.room, c.flags);
        EXPECT_EQ(r.ret, c.ret) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.in_len, c.in_len) << c.what;
        // The room left follows from the expected output: "A", U+FFFD and "B" are 5 bytes, so a
        // room of 16 leaves 11.
        EXPECT_EQ(r.out_len, c.room - c.out.size()) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

// Covers a null input with a count of 7 and a real input with a count of 0. Both succeed, and even
// the 7 stays as it was.
TEST_F(IconvStr, NothingToConvertLeavesTheCountsAlone) {
    char out[4] = {'x', 'x', 'x', 'x'};
    for (bool null_input : {false, true}) {
        char in[] = "A";
        uint32_t in_len = null_input ? 7 : 0;
        uint32_t out_len = 4;
        EXPECT_EQ(mod_.iconvstr(null_input ? nullptr : in, &in_len, out, &out_len, 0), 0u);
        EXPECT_EQ(in_len, null_input ? 7u : 0u);
        EXPECT_EQ(out_len, 4u);
        EXPECT_EQ(std::string(out, 4), "xxxx");
    }
}

// A string that needs more room than given is converted again from where *in_len points.
TEST_F(IconvStr, CallerResumesAfterE2big) {
    // With room for 5, "A" and the first syllable take 4 bytes. The second syllable needs 3 and
    // only 1 is left, so B0 A2 42 stays unconsumed.
    const std::vector<unsigned char> in = {0x41, 0xB0, 0xA1, 0xB0, 0xA2, 0x42};
    StrResult r = one_shot(mod_, in, 5, 0);
    EXPECT_EQ(r.ret, ICV_FAILED);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.in_len, 3u);
    EXPECT_EQ(r.out, bytes({0x41, 0xEA, 0xB0, 0x80}));

    // The remaining count is taken back from the end of the input, which gives the exact place to
    // resume.
    const std::vector<unsigned char> rest(in.end() - r.in_len, in.end());
    r = one_shot(mod_, rest, 5, 0);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.in_len, 0u);
    EXPECT_EQ(r.out, bytes({0xEA, 0xB0, 0x81, 0x42}));
}

// Each call has its own conversion, so calls on several threads do not meet.
TEST_F(IconvStr, IndependentAcrossThreads) {
    std::vector<std::thread> threads;
    // One slot per thread, so no two threads write the same element; the main thread reads them
    // after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            const std::vector<unsigned char> in = {0x41, 0xB0, 0xA1, 0xA2, 0xE6, 0x42};
            for (int i = 0; i < 300; ++i) {
                std::vector<unsigned char> in_copy(in);
                char out[16];
                uint32_t in_len = static_cast<uint32_t>(in.size()), out_len = sizeof out;
                // The parity of i + t alternates the flag within a thread and offsets neighbouring
                // threads, so replacing and failing calls can overlap.
                const uint32_t flags = (i + t) % 2 ? INVALID_REPLACE : 0;
                const uint32_t r = mod_.iconvstr(reinterpret_cast<char *>(in_copy.data()), &in_len,
                                                 out, &out_len, flags);
                // With replacement the output is 1 + 3 + 3 + 1 = 8 bytes of the 16. Without it the
                // call stops at A2 E6 42, leaving 3. errno belongs to the thread, so another
                // thread's failure cannot show here.
                const bool ok = flags ? (r == 0 && out_len == 16 - 8)
                                      : (r == ICV_FAILED && errno == EILSEQ && in_len == 3);
                failures[t] += ok ? 0 : 1;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

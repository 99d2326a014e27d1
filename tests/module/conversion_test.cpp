// End-to-end conversion through the entry points: real Korean text against the C library's
// converter, streaming with little room, and the positions and counts that each error leaves.
#include "tests/module/module_fixture.h"
#include "tests/support/libc_iconv.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// KS X 1001 Hangul, extended Hangul (똠 뷁 햏 펲 갂), Hanja, symbols, full-width forms and ASCII.
const char *const KOREAN_TEXT = "대한민국 헌법 제1조 ① 대한민국은 민주공화국이다.\n"
                                "똠방각하 뷁 햏 펲 갂 힣\n"
                                "大韓民國 漢字 學校\n"
                                "※★○●◎◇◆□■△▲→←↑↓≪≫㈜℃㉠ＡＢＣ１２３「」『』\n"
                                "Hello, World! 123\n";

// The C library's own converter, used as the oracle: all of `in` converted, or nothing.
std::vector<unsigned char> libc_convert(const char *to, const char *from,
                                        const std::vector<unsigned char> &in) {
    const icv_test::LibcResult r = icv_test::libc_iconv(
        to, from, std::string_view(reinterpret_cast<const char *>(in.data()), in.size()));
    if (r.err != 0 || r.consumed != in.size()) return {};
    return {r.out.begin(), r.out.end()};
}

// Converts in as a host streams it: input arrives in_chunk bytes at a time, output is drained
// after every call of at most room bytes, an incomplete character waits for more input and a flush
// ends the conversion. Returns false when a call fails otherwise or makes no progress.
bool stream(const IcvModule &m, void *cd, const std::vector<unsigned char> &in, size_t in_chunk,
            uint32_t room, std::vector<unsigned char> *result) {
    size_t fed = 0;
    std::vector<unsigned char> pending;
    std::vector<char> out(room);
    for (int guard = 0; guard < 1000000; ++guard) {
        if (pending.empty() && fed == in.size()) break;
        const size_t add = std::min(in_chunk, in.size() - fed);
        pending.insert(pending.end(), in.begin() + static_cast<std::ptrdiff_t>(fed),
                       in.begin() + static_cast<std::ptrdiff_t>(fed + add));
        fed += add;
        char *ip = reinterpret_cast<char *>(pending.data());
        uint32_t il = static_cast<uint32_t>(pending.size());
        char *op = out.data();
        uint32_t ol = room;
        errno = 0;
        const uint32_t r = m.iconv(cd, &ip, &il, &op, &ol);
        const int err = errno;
        result->insert(result->end(), out.data(), op);
        const size_t used = pending.size() - il;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
        if (r == ICV_FAILED) {
            if (err == EINVAL && fed < in.size())
                continue; // the rest of the character is still to come
            if (err != E2BIG || (used == 0 && op == out.data() && add == 0)) return false;
        }
    }
    char *op = out.data();
    uint32_t ol = room;
    if (m.iconv(cd, nullptr, nullptr, &op, &ol) != 0) return false;
    result->insert(result->end(), out.data(), op);
    return true;
}

} // namespace

using Conversion = ModuleTest;

TEST_F(Conversion, KoreanTextMatchesTheCLibrary) {
    const std::vector<unsigned char> utf8 = bytes(KOREAN_TEXT);
    const std::vector<unsigned char> cp949 = libc_convert("CP949", "UTF-8", utf8);
    ASSERT_FALSE(cp949.empty());

    const ModuleCall r = convert_once(mod_, cd_, cp949, static_cast<uint32_t>(utf8.size() + 8));
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.in_left, 0u);
    EXPECT_EQ(r.out, utf8);
}

TEST_F(Conversion, StreamsWithLittleRoomAndSplitInput) {
    const std::vector<unsigned char> utf8 = bytes(KOREAN_TEXT);
    const std::vector<unsigned char> cp949 = libc_convert("CP949", "UTF-8", utf8);
    ASSERT_FALSE(cp949.empty());
    // Room of 3 takes exactly one Hangul syllable; input chunks of 1 split every two-byte
    // character across calls.
    for (uint32_t room : {3u, 4u, 5u, 7u, 64u}) {
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, cp949.size()}) {
            std::vector<unsigned char> got;
            ASSERT_TRUE(stream(mod_, cd_, cp949, chunk, room, &got))
                << "room " << room << " chunk " << chunk;
            EXPECT_EQ(got, utf8) << "room " << room << " chunk " << chunk;
        }
    }
}

TEST_F(Conversion, EveryHangulSyllableMatchesTheCLibrary) {
    std::u32string all;
    for (char32_t c = 0xAC00; c <= 0xD7A3; ++c)
        all += c;
    const std::vector<unsigned char> ucs4(reinterpret_cast<const unsigned char *>(all.data()),
                                          reinterpret_cast<const unsigned char *>(all.data()) +
                                              all.size() * 4);
    const std::vector<unsigned char> utf8 = libc_convert("UTF-8", "UCS-4LE", ucs4);
    const std::vector<unsigned char> cp949 = libc_convert("CP949", "UCS-4LE", ucs4);
    ASSERT_FALSE(utf8.empty());
    ASSERT_EQ(cp949.size(), 2u * 11172u);

    std::vector<unsigned char> got;
    ASSERT_TRUE(stream(mod_, cd_, cp949, 4096, 1000, &got));
    EXPECT_EQ(got, utf8);
}

// Single characters with their UTF-8 bytes written out, independent of any oracle.
TEST_F(Conversion, KnownCharacters) {
    struct Case {
        std::vector<unsigned char> in, out;
    };
    const Case cases[] = {
        {{0x41}, {0x41}},
        {{0x00}, {0x00}}, // outside the one-shot conversion a NUL is converted like any other
        {{0xB0, 0xA1}, {0xEA, 0xB0, 0x80}}, // U+AC00, KS X 1001
        {{0x81, 0x41}, {0xEA, 0xB0, 0x82}}, // U+AC02, the first extended syllable
        {{0xC6, 0x52}, {0xED, 0x9E, 0xA3}}, // U+D7A3, the last syllable
        {{0xA1, 0xA1}, {0xE3, 0x80, 0x80}}, // U+3000, ideographic space
        {{0xFD, 0xFE}, {0xE8, 0xA9, 0xB0}}, // U+8A70, the last Hanja
        {{0xC9, 0xA1}, {0xEF, 0x9C, 0x80}}, // U+F700, first user-defined code
        {{0xFE, 0xFE}, {0xEF, 0x9E, 0xBB}}, // U+F7BB, last user-defined code
    };
    for (const Case &c : cases) {
        const ModuleCall r = convert_once(mod_, cd_, c.in, 8);
        EXPECT_EQ(r.ret, 0u) << hex(c.in);
        EXPECT_EQ(r.in_left, 0u) << hex(c.in);
        EXPECT_EQ(r.out, c.out) << hex(c.in);
    }
}

TEST_F(Conversion, E2bigStopsBeforeTheCharacterThatDoesNotFit) {
    // 가 각 A with room 4: 가 fits (3 bytes), 각 does not fit in the 1 byte left.
    const auto in = bytes({0xB0, 0xA1, 0xB0, 0xA2, 0x41});
    ModuleCall r = convert_once(mod_, cd_, in, 4);
    EXPECT_EQ(r.ret, ICV_FAILED);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.in_used, 2u);
    EXPECT_EQ(r.in_left, 3u);
    EXPECT_EQ(r.out, bytes({0xEA, 0xB0, 0x80}));

    // Room used up with input left fails as well, even when the input left is a NUL.
    r = convert_once(mod_, cd_, bytes({0x41, 0x00}), 1);
    EXPECT_EQ(r.ret, ICV_FAILED);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.in_left, 1u);
    EXPECT_EQ(r.out, bytes("A"));

    // No room at all: nothing is consumed.
    r = convert_once(mod_, cd_, bytes("A"), 0);
    EXPECT_EQ(r.ret, ICV_FAILED);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.in_left, 1u);
    EXPECT_TRUE(r.out.empty());

    // Exactly enough room succeeds.
    r = convert_once(mod_, cd_, bytes({0xB0, 0xA1, 0x41}), 4);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.in_left, 0u);
}

TEST_F(Conversion, EinvalLeavesTheIncompleteCharacterForTheNextCall) {
    for (unsigned char lead : {0xB0, 0x81, 0xFE}) {
        const ModuleCall r = convert_once(mod_, cd_, bytes({0x41, lead}), 16);
        EXPECT_EQ(r.ret, ICV_FAILED) << int(lead);
        EXPECT_EQ(r.err, EINVAL) << int(lead);
        EXPECT_EQ(r.in_used, 1u) << int(lead);
        EXPECT_EQ(r.in_left, 1u) << int(lead);
        EXPECT_EQ(r.out, bytes("A")) << int(lead);
    }
    // The host hands the byte back with the rest of the character.
    const ModuleCall r = convert_once(mod_, cd_, bytes({0xB0, 0xA1}), 16);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, bytes({0xEA, 0xB0, 0x80}));
}

TEST_F(Conversion, EilseqStopsAtTheIllegalCharacter) {
    // A2 E6 passes the reader but has no mapping; 81 0A, C7 41, 81 FF and C9 41 are refused by
    // the reader; 0x80 and 0xFF begin no character.
    const std::vector<std::vector<unsigned char>> illegal = {
        {0xA2, 0xE6}, {0xA2, 0xE7}, {0x81, 0x0A}, {0xC7, 0x41},
        {0x81, 0xFF}, {0x80, 0x81}, {0xFF, 0xA1}, {0xC9, 0x41},
    };
    for (const auto &bad : illegal) {
        std::vector<unsigned char> in = bytes({0x41, 0xB0, 0xA1});
        in.insert(in.end(), bad.begin(), bad.end());
        in.push_back(0x42);
        const ModuleCall r = convert_once(mod_, cd_, in, 32);
        EXPECT_EQ(r.ret, ICV_FAILED) << hex(bad);
        EXPECT_EQ(r.err, EILSEQ) << hex(bad);
        EXPECT_EQ(r.in_used, 3u) << hex(bad);
        EXPECT_EQ(r.in_left, 3u) << hex(bad);
        EXPECT_EQ(r.out, bytes({0x41, 0xEA, 0xB0, 0x80})) << hex(bad);
    }
    // The conversion stays usable: the host skips the illegal input and goes on.
    const ModuleCall r = convert_once(mod_, cd_, bytes("B"), 4);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, bytes("B"));
}

TEST_F(Conversion, CallShapesWithoutInput) {
    // An empty input converts nothing and succeeds.
    ModuleCall r = convert_once(mod_, cd_, {}, 4);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_TRUE(r.out.empty());

    // A flush with room and a reset without output both succeed and write nothing for this pair.
    uint32_t ret = 1;
    int err = 0;
    EXPECT_TRUE(flush(mod_, cd_, 16, &ret, &err).empty());
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(mod_.iconv(cd_, nullptr, nullptr, nullptr, nullptr), 0u);
    char *null_in = nullptr;
    uint32_t in_left = 5;
    EXPECT_EQ(mod_.iconv(cd_, &null_in, &in_left, nullptr, nullptr), 0u);
    EXPECT_EQ(in_left, 5u);

    // After an error and a reset the conversion converts as new.
    r = convert_once(mod_, cd_, bytes({0x41, 0xB0}), 16);
    EXPECT_EQ(r.err, EINVAL);
    EXPECT_EQ(mod_.iconv(cd_, nullptr, nullptr, nullptr, nullptr), 0u);
    r = convert_once(mod_, cd_, bytes({0xB0, 0xA1}), 16);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, bytes({0xEA, 0xB0, 0x80}));
}

// Null output pointers that icv_module.h allows: never written where there is no room or no input.
TEST_F(Conversion, NullOutputWhereNothingIsWritten) {
    char in[] = "A";
    char *ip = in;
    char *null_out = nullptr;
    uint32_t il = 1, ol = 0;
    errno = 0;
    EXPECT_EQ(mod_.iconv(cd_, &ip, &il, &null_out, &ol), ICV_FAILED);
    EXPECT_EQ(errno, E2BIG);
    il = 0;
    ol = 4;
    EXPECT_EQ(mod_.iconv(cd_, &ip, &il, &null_out, &ol), 0u);
    EXPECT_EQ(ip, in);
    EXPECT_EQ(ol, 4u);
    EXPECT_EQ(mod_.iconv(cd_, nullptr, nullptr, &null_out, &ol), 0u); // a reset
    uint32_t in_len = 1, out_len = 0;
    errno = 0;
    EXPECT_EQ(mod_.iconvstr(in, &in_len, nullptr, &out_len, 0), ICV_FAILED);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(in_len, 1u);
    in_len = 0;
    EXPECT_EQ(mod_.iconvstr(in, &in_len, nullptr, &out_len, 0), 0u);
}

// The null handle and the handle of a failed open, in every shape of call.
TEST_F(Conversion, NoHandleIsEbadfAndTouchesNothing) {
    for (void *cd : {static_cast<void *>(nullptr), ICV_BAD_HANDLE}) {
        char in[] = "A";
        char out[4] = {};
        char *ip = in;
        char *op = out;
        uint32_t il = 1, ol = 4;
        errno = 0;
        EXPECT_EQ(mod_.iconv(cd, &ip, &il, &op, &ol), ICV_FAILED);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(mod_.iconv(cd, nullptr, nullptr, &op, &ol), ICV_FAILED); // flush
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(mod_.iconv(cd, nullptr, nullptr, nullptr, nullptr), ICV_FAILED); // reset
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(ip, in);
        EXPECT_EQ(op, out);
        EXPECT_EQ(il, 1u);
        EXPECT_EQ(ol, 4u);
        EXPECT_EQ(out[0], 0);
    }
}

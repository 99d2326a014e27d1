// The UTF-8 readers: the first-byte table, complete, illegal and unfinished sequences, and the
// wide-character form.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encodings/UTF-8.h"

namespace {

TEST(Utf8Reader, FirstByteTable) {
    for (uint32_t b = 0; b < 256; ++b) {
        const int want = b < 0x80   ? 1
                         : b < 0xC2 ? -2
                         : b < 0xE0 ? 2
                         : b < 0xF0 ? 3
                         : b < 0xF8 ? 4
                         : b < 0xFC ? 5
                         : b < 0xFE ? 6
                                    : -2;
        EXPECT_EQ(number_of_bytes_in_utf8_char[b], want) << std::hex << b;
    }
}

struct ReadCase {
    std::vector<unsigned char> bytes;
    int32_t count;
    int32_t err;
    inc_t code; // NO_CHAR where nothing may be written
};

TEST(Utf8Reader, SequencesAndTheirCounts) {
    const ReadCase cases[] = {
        {{0x41}, 1, 0, 0x41},
        {{0x00}, 1, 0, 0x00},
        {{0xC3, 0xA9}, 2, 0, 0xE9},
        {{0xC2, 0x80, 0x80}, 2, 0, 0x80}, // stops at the end of the character
        {{0xEA, 0xB0, 0x80}, 3, 0, 0xAC00},
        {{0xF0, 0x9F, 0x98, 0x80}, 4, 0, 0x1F600},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 0, 0x200000},
        {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 6, 0, 0x4000000},
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 6, 0, 0x7FFFFFFF},
        // Decoded as they stand: surrogates, values beyond U+10FFFF, U+FFFE, and the shortest
        // forms of three and four bytes.
        {{0xED, 0xA0, 0x80}, 3, 0, 0xD800},
        {{0xF4, 0x90, 0x80, 0x80}, 4, 0, 0x110000},
        {{0xEF, 0xBF, 0xBE}, 3, 0, 0xFFFE},
        {{0xE0, 0xA0, 0x80}, 3, 0, 0x800},
        {{0xF0, 0x90, 0x80, 0x80}, 4, 0, 0x10000},
        // Bytes that cannot begin a character: a count of 1, the next byte not included.
        {{0x80}, 1, EILSEQ, NO_CHAR},
        {{0xBF}, 1, EILSEQ, NO_CHAR},
        {{0xFE}, 1, EILSEQ, NO_CHAR},
        {{0xFF}, 1, EILSEQ, NO_CHAR},
        {{0xC0, 0x80}, 1, EILSEQ, NO_CHAR},
        {{0xC1, 0xBF}, 1, EILSEQ, NO_CHAR},
        // Overlong forms of every length: the lead byte alone is illegal, seen at the second
        // byte, also when the input ends there.
        {{0xE0, 0x80, 0x80}, 1, EILSEQ, NO_CHAR},
        {{0xE0, 0x80, 0xAF}, 1, EILSEQ, NO_CHAR},
        {{0xE0, 0x9F, 0xBF}, 1, EILSEQ, NO_CHAR},
        {{0xE0, 0x80}, 1, EILSEQ, NO_CHAR},
        {{0xF0, 0x80, 0x80, 0x80}, 1, EILSEQ, NO_CHAR},
        {{0xF0, 0x8F, 0xBF, 0xBF}, 1, EILSEQ, NO_CHAR},
        {{0xF8, 0x87, 0xBF, 0xBF, 0xBF}, 1, EILSEQ, NO_CHAR},
        {{0xFC, 0x83, 0xBF, 0xBF, 0xBF, 0xBF}, 1, EILSEQ, NO_CHAR},
        // A missing continuation byte: the bytes before it, never the byte itself, which
        // begins the next character.
        {{0xE3, 0x41}, 1, EILSEQ, NO_CHAR},
        {{0xE3, 0x81, 0x41}, 2, EILSEQ, NO_CHAR},
        {{0xC3, 0x00}, 1, EILSEQ, NO_CHAR},
        {{0xC3, 0xC3, 0xA9}, 1, EILSEQ, NO_CHAR},
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0x0A}, 5, EILSEQ, NO_CHAR},
        {{0xF0, 0x9F, 0xFF, 0x80}, 2, EILSEQ, NO_CHAR},
        // Input ending inside a sequence that was valid so far: EINVAL and a count of 0.
        {{0xC3}, 0, EINVAL, NO_CHAR},
        {{0xE3, 0x81}, 0, EINVAL, NO_CHAR},
        {{0xF8, 0x88, 0x80, 0x80}, 0, EINVAL, NO_CHAR},
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF}, 0, EINVAL, NO_CHAR},
    };
    for (const auto &c : cases) {
        iconv_state st{};
        inc_t code = NO_CHAR;
        SCOPED_TRACE(testing::Message() << std::hex << "first byte " << int{c.bytes[0]}
                                        << ", length " << c.bytes.size());
        const int32_t count =
            read_utf8_char(&st, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &code);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(st._errno, c.err);
        EXPECT_EQ(code, c.code);
    }
}

// Whatever the writer makes, the reader takes back whole: every value up to U+10FFFF, then a
// sweep over the rest of the 31-bit range and every form's boundaries.
TEST(Utf8Reader, ReadsBackEveryFormTheWriterMakes) {
    auto round_trip = [](inc_t value) {
        iconv_state st{};
        unsigned char buf[8];
        const int32_t n = output_utf8_char(&st, value, buf, sizeof buf);
        ASSERT_GT(n, 0) << std::hex << value;
        inc_t back = NO_CHAR;
        ASSERT_EQ(read_utf8_char(&st, buf, static_cast<uint32_t>(n), &back), n)
            << std::hex << value;
        ASSERT_EQ(st._errno, 0) << std::hex << value;
        ASSERT_EQ(back, value);
        // Every proper prefix of the form is an unfinished character.
        for (int32_t len = 1; len < n; ++len) {
            iconv_state partial{};
            ASSERT_EQ(read_utf8_char(&partial, buf, static_cast<uint32_t>(len), &back), 0);
            ASSERT_EQ(partial._errno, EINVAL) << std::hex << value << " cut at " << len;
        }
    };
    for (inc_t value = 0; value <= 0x10FFFF; ++value)
        round_trip(value);
    for (inc_t value = 0x110000; value <= 0x7FFFFFFF; value += 9973)
        round_trip(value);
    for (inc_t edge : {0x1FFFFFu, 0x200000u, 0x3FFFFFFu, 0x4000000u, 0x7FFFFFFFu})
        round_trip(edge);
}

// Every sequence cut short by a byte that is not a continuation byte: whatever the lead and
// however far the sequence got, the count is the bytes before that byte.
TEST(Utf8Reader, BrokenSequenceNeverTakesTheByteThatBreaksIt) {
    for (uint32_t lead = 0xC2; lead <= 0xFD; ++lead) {
        const int32_t n = number_of_bytes_in_utf8_char[lead];
        for (int32_t got = 1; got < n; ++got) {
            for (uint32_t breaker = 0; breaker < 256; ++breaker) {
                if ((breaker & 0xC0) == 0x80) continue;
                // The highest continuation bytes keep every lead clear of its overlong forms.
                std::vector<unsigned char> in(static_cast<size_t>(got), 0xBF);
                in[0] = static_cast<unsigned char>(lead);
                in.push_back(static_cast<unsigned char>(breaker));
                in.push_back(0x41);
                iconv_state st{};
                inc_t code = NO_CHAR;
                ASSERT_EQ(read_utf8_char(&st, in.data(), static_cast<uint32_t>(in.size()), &code),
                          got)
                    << std::hex << "lead " << lead << ", broken after " << got << " by " << breaker;
                ASSERT_EQ(st._errno, EILSEQ);
            }
        }
    }
}

TEST(Utf8Reader, WideCharacters) {
    const struct {
        uint32_t value;
        uint32_t available;
        int32_t count;
        int32_t err;
    } cases[] = {
        {0x41, 4, 4, 0},        {0xAC00, 8, 4, 0},     {0xD800, 4, 4, 0},
        {0x110000, 4, 4, 0},    {0xFFFFFFFF, 4, 4, 0}, {0xFFFE, 4, 4, EILSEQ},
        {0xFFFF, 4, 4, EILSEQ}, {0x41, 3, 3, EINVAL},  {0x41, 1, 1, EINVAL},
    };
    for (const auto &c : cases) {
        unsigned char in[8] = {};
        std::memcpy(in, &c.value, 4);
        iconv_state st{};
        inc_t code = NO_CHAR;
        EXPECT_EQ(read_utf8_wchar(&st, in, c.available, &code), c.count) << std::hex << c.value;
        EXPECT_EQ(st._errno, c.err) << std::hex << c.value;
        EXPECT_EQ(code, c.err ? NO_CHAR : c.value) << std::hex << c.value;
    }
}

TEST(Utf8ReaderDeathTest, BrokenCallsNameTheFailedExpression) {
    const unsigned char in[4] = {0x41, 0, 0, 0};
    inc_t code = 0;
    iconv_state st{};
    st._errno = EILSEQ;
    EXPECT_DEATH(read_utf8_char(&st, in, 4, &code),
                 "Assertion `st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0' "
                 "failed");
    iconv_state clean{};
    EXPECT_DEATH(read_utf8_char(&clean, in, 0, &code), "inbytesleft != 0");
    EXPECT_DEATH(read_utf8_wchar(&clean, in, 0, &code),
                 "Assertion `st != NULL && inbuf != NULL && inbytesleft != 0' failed");
}

} // namespace

// The CP949 reader and writer, the hex-digit values and the descriptor.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "encodings/MS-CP949.h"

namespace {

struct ReadCase {
    std::vector<unsigned char> bytes;
    int32_t count;
    int32_t err;
    inc_t code; // NO_CHAR where nothing may be written
};

TEST(Cp949Reader, AcceptsRejectsAndWaits) {
    const ReadCase cases[] = {
        {{0x41}, 1, 0, 0x41},
        {{0x00}, 1, 0, 0x00},
        {{0x7F, 0xB0}, 1, 0, 0x7F}, // a one-byte character leaves the next byte alone
        {{0xB0, 0xA1}, 2, 0, 0xB0A1},
        {{0x81, 0x41}, 2, 0, 0x8141},
        {{0xA1, 0xA0}, 2, 0, 0xA1A0},
        {{0xC6, 0x52}, 2, 0, 0xC652},
        {{0xC6, 0x81}, 2, 0, 0xC681},
        {{0xC7, 0xA1}, 2, 0, 0xC7A1},
        {{0xFD, 0xFE}, 2, 0, 0xFDFE},
        {{0xC9, 0xA1}, 2, 0, 0xC9A1},
        {{0xFE, 0xFE}, 2, 0, 0xFEFE},
        {{0xA2, 0xE6}, 2, 0, 0xA2E6}, // read as a code; the mapping refuses it
        // No character begins with 0x80 or 0xFF: one byte, whatever follows, even at the end.
        {{0x80, 0x81}, 1, EILSEQ, NO_CHAR},
        {{0x80, 0x41}, 1, EILSEQ, NO_CHAR},
        {{0xFF, 0xA1}, 1, EILSEQ, NO_CHAR},
        {{0xFF, 0xFF}, 1, EILSEQ, NO_CHAR},
        {{0x80}, 1, EILSEQ, NO_CHAR},
        {{0xFF}, 1, EILSEQ, NO_CHAR},
        // A second byte outside the lead's class: it goes with the lead only from 0x80 up;
        // below 0x80 the lead alone is illegal and the byte is read again.
        {{0xC7, 0xA0}, 2, EILSEQ, NO_CHAR},
        {{0x81, 0x80}, 2, EILSEQ, NO_CHAR},
        {{0x81, 0xFF}, 2, EILSEQ, NO_CHAR},
        {{0xFE, 0xA0}, 2, EILSEQ, NO_CHAR},
        {{0xC7, 0x41}, 1, EILSEQ, NO_CHAR},
        {{0x81, 0x40}, 1, EILSEQ, NO_CHAR},
        {{0x81, 0x5B}, 1, EILSEQ, NO_CHAR},
        {{0x81, 0x60}, 1, EILSEQ, NO_CHAR},
        {{0x81, 0x7B}, 1, EILSEQ, NO_CHAR},
        {{0x81, 0x0A}, 1, EILSEQ, NO_CHAR},
        {{0x81, 0x00}, 1, EILSEQ, NO_CHAR},
        {{0xC9, 0x41}, 1, EILSEQ, NO_CHAR},
        // Letters after 0xC6 beyond its last syllable (0xC652) make no character: one byte.
        {{0xC6, 0x53}, 1, EILSEQ, NO_CHAR},
        {{0xC6, 0x5A}, 1, EILSEQ, NO_CHAR},
        {{0xC6, 0x61}, 1, EILSEQ, NO_CHAR},
        {{0xC6, 0x7A}, 1, EILSEQ, NO_CHAR},
        // A real lead as the last byte: EINVAL and a count of 0.
        {{0xB0}, 0, EINVAL, NO_CHAR},
        {{0x81}, 0, EINVAL, NO_CHAR},
        {{0xFE}, 0, EINVAL, NO_CHAR},
    };
    for (const auto &c : cases) {
        iconv_state st{};
        inc_t code = NO_CHAR;
        const int32_t count =
            read_cp949_char(&st, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &code);
        SCOPED_TRACE(testing::Message() << std::hex << "bytes " << int{c.bytes[0]} << " "
                                        << (c.bytes.size() > 1 ? int{c.bytes[1]} : -1));
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(st._errno, c.err);
        EXPECT_EQ(code, c.code);
    }
}

TEST(Cp949Reader, NeverClearsAnEarlierError) {
    iconv_state st{};
    st._errno = E2BIG;
    inc_t code = 0;
    const unsigned char bytes[] = {0xB0, 0xA1};
    EXPECT_EQ(read_cp949_char(&st, bytes, 2, &code), 2);
    EXPECT_EQ(code, 0xB0A1u);
    EXPECT_EQ(st._errno, E2BIG);
}

struct WriteCase {
    inc_t code;
    std::vector<unsigned char> bytes;
};

TEST(Cp949Writer, WritesTheCodesBytesMostSignificantFirst) {
    const WriteCase cases[] = {
        {0x00, {0x00}},
        {0x41, {0x41}},
        {0xFF, {0xFF}},
        {0xB0A1, {0xB0, 0xA1}},
        {0x1200, {0x12, 0x00}},
        {0x10000, {0x01, 0x00, 0x00}},
        {0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {0xFF000000, {0xFF, 0x00, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        iconv_state st{};
        unsigned char out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        const auto n = static_cast<uint32_t>(c.bytes.size());
        // Exactly the room it needs: written; one byte less: E2BIG and nothing written.
        ASSERT_EQ(output_cp949_char(&st, c.code, out, n - 1), 0);
        EXPECT_EQ(st._errno, E2BIG);
        EXPECT_EQ(out[0], 0xEE);
        st._errno = 0;
        ASSERT_EQ(output_cp949_char(&st, c.code, out, n), static_cast<int32_t>(n));
        EXPECT_EQ(st._errno, 0);
        EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.bytes);
        EXPECT_EQ(out[n], 0xEE);
    }
}

TEST(AsciiHexToInt, DigitsOfBothCasesAndNothingElse) {
    const struct {
        inc_t code;
        int32_t value;
    } cases[] = {{0x30, 0},  {0x39, 9},  {0x41, 10},   {0x46, 15}, {0x61, 10},
                 {0x66, 15}, {0x2F, -1}, {0x3A, -1},   {0x40, -1}, {0x47, -1},
                 {0x60, -1}, {0x67, -1}, {0xA3B0, -1}, {0x130, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(ascii_hex_to_int(c.code), c.value) << std::hex << c.code;
}

TEST(Cp949Descriptor, SlotsAreTheCp949Operations) {
    const encoding_desc &d = cp949_desc;
    EXPECT_EQ(d.non_id_chars, GENERIC_UCS4_NON_ID_CHARS);
    EXPECT_EQ(d.non_id_chars[0], 0x3Fu);
    EXPECT_EQ(d.non_id_chars_len, 4u);
    EXPECT_EQ(d.non_id_prefix, GENERIC_NON_ID_UCS4_REPLACE_PREFIX);
    EXPECT_EQ(d.non_id_prefix_len, 16u);
    EXPECT_EQ(d.illegal_prefix, GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX);
    EXPECT_EQ(d.illegal_prefix_len, 16u);
    EXPECT_EQ(d.hex_to_int, &ascii_hex_to_int);
    EXPECT_EQ(d.init_udata, nullptr);
    EXPECT_EQ(d.save_state, nullptr);
    EXPECT_EQ(d.restore_state, nullptr);
    EXPECT_EQ(d.read_char, &read_cp949_char);
    EXPECT_EQ(d.read_wchar, nullptr);
    EXPECT_EQ(d.output_char, &output_cp949_char);
    EXPECT_EQ(d.output_wchar, nullptr);
    EXPECT_EQ(d.output_reset, nullptr);
    EXPECT_EQ(d.inc_to_ucs4, &cp949_inc_to_ucs4);
    EXPECT_EQ(d.ucs4_to_inc, &ucs4_to_cp949_inc);
}

TEST(Cp949ContractDeathTest, BrokenCallsNameTheFailedExpression) {
    iconv_state st{};
    inc_t code = 0;
    const unsigned char bytes[] = {0x41};
    EXPECT_DEATH(read_cp949_char(&st, bytes, 0, &code),
                 "Assertion `st != NULL && inbuf != NULL && inbytesleft != 0' failed");
    EXPECT_DEATH(read_cp949_char(nullptr, bytes, 1, &code), "st != NULL");
    EXPECT_DEATH(mb_to_inc(bytes, 5), "Assertion `len <= 4' failed");
}

} // namespace

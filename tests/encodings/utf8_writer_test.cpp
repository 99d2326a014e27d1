// The UTF-8 writers, the identity mappings, the private data and the descriptor.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encodings/UTF-8.h"

namespace {

// A code together with the exact bytes expected for it. The size of bytes also serves as the room
// the writer needs, so it must be between 1 and 6 for the checks on the eight-byte buffer to stay
// in bounds.
struct FormCase {
    inc_t code;
    std::vector<unsigned char> bytes;
};

TEST(Utf8Writer, FormsAtEveryRangeBoundaryAllOrNothing) {
    // Most rows pair the last value of one length with the first of the next. 0x7F still takes one
    // byte, while 0x80 splits into 2 and 0 around its low six bits and becomes C2 80.
    const FormCase cases[] = {
        {0x00, {0x00}},
        {0x41, {0x41}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xAC00, {0xEA, 0xB0, 0x80}},
        {0xD800, {0xED, 0xA0, 0x80}}, // surrogates are written like any value
        {0xF700, {0xEF, 0x9C, 0x80}},
        {0xFFFD, {0xEF, 0xBF, 0xBD}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x110000, {0xF4, 0x90, 0x80, 0x80}},
        {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
        {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
        {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
        {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        const auto n = static_cast<uint32_t>(c.bytes.size());
        // Eight bytes hold the longest form, six bytes, plus the two spare ones of the roomier
        // call, so out[n] exists for every row.
        unsigned char out[8];
        std::memset(out, 0xEE, sizeof out);
        iconv_state st{};
        // One byte short: E2BIG and not a byte written.
        EXPECT_EQ(output_utf8_char(&st, c.code, out, n - 1), 0);
        EXPECT_EQ(st._errno, E2BIG);
        // The whole buffer is compared, not just the first byte, so a writer that stores part of a
        // form before it notices the lack of room fails here.
        EXPECT_EQ(std::vector<unsigned char>(out, out + 8), std::vector<unsigned char>(8, 0xEE));
        // Cleared by hand, so that the zero expected below does not depend on the writer to remove
        // the E2BIG of the short call.
        st._errno = 0;
        // Exactly enough room, and more: the form and nothing after it.
        for (uint32_t room : {n, n + 2}) {
            EXPECT_EQ(output_utf8_char(&st, c.code, out, room), static_cast<int32_t>(n));
            EXPECT_EQ(st._errno, 0);
            EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.bytes);
            // The fill byte right behind the form must survive even when the room is n + 2, which
            // rules out a terminator or padding.
            EXPECT_EQ(out[n], 0xEE);
        }
    }
}

// The longest form carries 31 bits, so values from 0x80000000 up have none. The result is 0, the
// same as for lack of room, and only _errno tells the two apart.
TEST(Utf8Writer, ValuesWithoutAFormWriteNothingAndSetNoError) {
    for (inc_t code : {0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        // Room 0 shows which condition wins: a value without a form reports no E2BIG even when
        // nothing could be written anyway.
        for (uint32_t room : {0u, 8u}) {
            iconv_state st{};
            unsigned char out[8] = {0xEE};
            EXPECT_EQ(output_utf8_char(&st, code, out, room), 0) << std::hex << code;
            EXPECT_EQ(st._errno, 0);
            EXPECT_EQ(out[0], 0xEE);
        }
    }
}

TEST(Utf8Writer, WideFormIsTheCodeInMachineOrder) {
    iconv_state st{};
    // Four bytes for the code and a fifth that must keep its fill.
    unsigned char out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(output_utf8_wchar(&st, 0xAC00, out, 3), 0);
    EXPECT_EQ(st._errno, E2BIG);
    EXPECT_EQ(out[0], 0xEE);
    st._errno = 0;
    // The four bytes of 0x12345678 all differ, so any change of their order would show when memcpy
    // reads them back as a native integer.
    EXPECT_EQ(output_utf8_wchar(&st, 0x12345678, out, 4), 4);
    uint32_t back = 0;
    std::memcpy(&back, out, 4);
    EXPECT_EQ(back, 0x12345678u);
    EXPECT_EQ(out[4], 0xEE);
    EXPECT_EQ(st._errno, 0);
}

TEST(Utf8Identity, CodesAreUcs4ExceptTheNoCharacterValue) {
    uint32_t ucs4 = 0xEEEE;
    // Starting values that no successful call would leave in len, so the checks below can tell
    // that a refused code touches neither output.
    int32_t len = -1;
    EXPECT_EQ(dummy_inc_to_ucs4(&ucs4, &len, NO_CHAR), -1);
    EXPECT_EQ(ucs4, 0xEEEEu);
    EXPECT_EQ(len, -1);
    for (inc_t code : {0x0u, 0xAC00u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
        EXPECT_EQ(dummy_inc_to_ucs4(&ucs4, &len, code), 4);
        EXPECT_EQ(ucs4, code);
        EXPECT_EQ(len, 4);
        // Starts at 1, which is not among the codes tried, so even code 0 has to be really stored
        // to pass.
        inc_t back = 1;
        EXPECT_EQ(dummy_ucs4_to_inc(&back, &ucs4, 4), 4);
        EXPECT_EQ(back, code);
    }
}

TEST(Utf8IdentityDeathTest, MoreThanOneUnitBreaksTheContract) {
    const uint32_t units[2] = {0x41, 0x42};
    inc_t code = 0;
    // The length counts bytes, so 8 means two units. The parentheses are escaped because the
    // expected message is matched as a regular expression.
    EXPECT_DEATH(dummy_ucs4_to_inc(&code, units, 8),
                 "Assertion `ucs4_len == sizeof\\(unsigned\\)' failed");
}

TEST(Utf8PrivateData, AllocatesOnceAndClearsOnlyTheLow12Bits) {
    void *udata = nullptr;
    ASSERT_EQ(init_unicode_udata(&udata), 1);
    ASSERT_NE(udata, nullptr);
    auto *words = static_cast<uint32_t *>(udata);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    // Every bit is set so that the mask shows: 0xFFFFFFFF without its low 12 bits is 0xFFFFF000.
    // The second word gets a pattern that must come through unchanged.
    words[0] = 0xFFFFFFFF;
    words[1] = 0x12345678;
    void *const first = udata;
    ASSERT_EQ(init_unicode_udata(&udata), 1);
    EXPECT_EQ(udata, first);
    EXPECT_EQ(words[0], 0xFFFFF000u);
    EXPECT_EQ(words[1], 0x12345678u);
    std::free(udata);
}

TEST(Utf8Descriptor, SlotsAreTheUtf8Operations) {
    const encoding_desc &d = utf8_desc;
    // Pointers are compared by address here, so the slot must refer to the shared array itself and
    // not to an equal copy. The lengths beside them are in bytes: 4 is one code.
    EXPECT_EQ(d.non_id_chars, NON_ID_CHAR);
    EXPECT_EQ(d.non_id_chars[0], 0xFFFDu);
    EXPECT_EQ(d.non_id_chars_len, 4u);
    EXPECT_EQ(d.non_id_prefix, GENERIC_NON_ID_UCS4_REPLACE_PREFIX);
    EXPECT_EQ(d.non_id_prefix_len, 16u);
    EXPECT_EQ(d.illegal_prefix, GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX);
    EXPECT_EQ(d.illegal_prefix_len, 16u);
    EXPECT_EQ(d.hex_to_int, &ascii_hex_to_int);
    EXPECT_EQ(d.init_udata, &init_unicode_udata);
    // UTF-8 has no shift state between characters, so there is nothing to save, restore or close,
    // and these slots are null.
    EXPECT_EQ(d.save_state, nullptr);
    EXPECT_EQ(d.restore_state, nullptr);
    EXPECT_EQ(d.read_char, &read_utf8_char);
    EXPECT_EQ(d.read_wchar, &read_utf8_wchar);
    EXPECT_EQ(d.output_char, &output_utf8_char);
    EXPECT_EQ(d.output_wchar, &output_utf8_wchar);
    EXPECT_EQ(d.output_reset, nullptr);
    EXPECT_EQ(d.inc_to_ucs4, &dummy_inc_to_ucs4);
    EXPECT_EQ(d.ucs4_to_inc, &dummy_ucs4_to_inc);
}

} // namespace

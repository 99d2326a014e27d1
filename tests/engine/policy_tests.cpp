// Hex forms, the non-identical policies with the transliteration call, and the direct converter.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"
#include "tests/engine/toy_encodings.h"

namespace {

// Widens each char to one code, which suits the ASCII texts used here. A char of 0x80 or above may
// be negative and would widen to a different code.
std::vector<inc_t> as_codes(const std::string &text) {
    return {text.begin(), text.end()};
}

// One call's raw bytes, the kind that picks the prefix, and the text expected from them.
struct HexCase {
    std::vector<unsigned char> bytes;
    int32_t kind;
    std::string text;
};

// Calls the formatter directly, without the conversion loop, so the codes are checked before they
// are turned into output bytes.
TEST(HexForm, EveryByteGetsItsPrefixAndTwoUpperCaseDigits) {
    const HexCase cases[] = {
        {{0xA2, 0xE6}, HEX_KIND_ILLEGAL, "IL--A2IL--E6"},
        {{0x0F}, HEX_KIND_ILLEGAL, "IL--0F"},
        {{0x00}, HEX_KIND_ILLEGAL, "IL--00"},
        {{0xFF}, HEX_KIND_ILLEGAL, "IL--FF"},
        {{0xA2, 0xE6}, HEX_KIND_NON_ID, "NI--A2NI--E6"},
        {{0x5C}, -3, "NI--5C"}, // any kind but the illegal one
    };
    for (const HexCase &k : cases) {
        Conv c(&toy1_desc, &toy1_desc);
        // A byte becomes six codes: a four-character prefix and two digits. The extra slot keeps
        // the buffer larger than the result, and the filler makes an unwritten code visible.
        std::vector<inc_t> codes(6 * k.bytes.size() + 1, 0x5555);
        uint32_t length = 0;
        replace_with_hex_string(&c.st, codes.data(), &length, k.bytes.data(),
                                static_cast<uint32_t>(k.bytes.size()), k.kind);
        // Lengths are in bytes and not in codes. Two input bytes give 12 codes of 4 bytes, so the
        // length is 48, and dividing by 4 gives the number of codes to compare.
        EXPECT_EQ(length, 24 * k.bytes.size()) << k.text;
        codes.resize(length / 4);
        EXPECT_EQ(codes, as_codes(k.text));
    }
}

TEST(HexForm, NoBytesGiveNoCodes) {
    Conv c(&toy1_desc, &toy1_desc);
    inc_t codes[2] = {0x5555, 0x5555};
    // Starts at a wrong value, so the zero shows that the function sets the length even when there
    // is nothing to write.
    uint32_t length = 99;
    const unsigned char byte = 0x41;
    replace_with_hex_string(&c.st, codes, &length, &byte, 0, HEX_KIND_ILLEGAL);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(codes[0], 0x5555u);
}

// One row for a direct policy call. units_length is in bytes, so 4 stands for one unit and 0 for
// none; translit_calls tells whether the function was reached at all.
struct NonIdCase {
    const char *name;
    uint32_t flags;
    bool translit;
    uint32_t unit;
    int32_t units_length;
    std::string text;
    int translit_calls;
};

// The rows fix the order of precedence: drop, then hex, then transliteration, with the replacement
// as the fallback. With drop or hex set, the transliteration function must not be called even if
// one is installed.
TEST(NonIdentical, FlagsDecideInOrderAndEveryCallCounts) {
    const uint32_t HEX = NON_ID_TO_HEX;
    const uint32_t DROP = NON_ID_DROP;
    const uint32_t TL = NON_ID_TRANSLIT;
    // An empty transliteration and a missing one are different results. Unit 0xACA2 gives no text
    // at all, while 0xACA3 and 0xACA4 fall back to the question mark.
    const NonIdCase cases[] = {
        {"no flag: replacement", 0, false, 0xACA1, 4, "?", 0},
        {"drop", DROP, false, 0xACA1, 4, "", 0},
        {"hex form of the bytes", HEX, false, 0xACA1, 4, "NI--EANI--B0NI--80", 0},
        {"drop before hex", DROP | HEX, false, 0xACA1, 4, "", 0},
        {"drop before transliteration", DROP | TL, true, 0xACA1, 4, "", 0},
        {"hex before transliteration", HEX | TL, true, 0xACA1, 4, "NI--EANI--B0NI--80", 0},
        {"transliteration without a function", TL, false, 0xACA1, 4, "?", 0},
        {"transliteration without units", TL, true, 0xACA1, 0, "?", 0},
        {"transliteration", TL, true, 0xACA1, 4, "ka", 1},
        {"empty transliteration", TL, true, 0xACA2, 4, "", 1},
        {"no transliteration", TL, true, 0xACA3, 4, "?", 1},
        {"transliteration the target lacks", TL, true, 0xACA4, 4, "?", 1},
        {"transliteration filling the buffer", TL, true, 0xACA5, 4, "abcdefgh", 1},
    };
    const unsigned char bytes[] = {0xEA, 0xB0, 0x80};
    for (const NonIdCase &k : cases) {
        Conv c(&toy2_desc, &toy1_desc, k.flags);
        // Starting at 5 and expecting 6 shows that the count is increased by one and not set, in
        // the drop rows as well.
        c.st.non_id_count = 5;
        c.st.translit_fn = k.translit ? toy_translit : nullptr;
        // The call record is shared between rows and has to be cleared, or a row that expects no
        // call would see those of earlier rows.
        toy_translit_calls = {};
        const uint32_t units[1] = {k.unit};
        std::vector<inc_t> codes(128, 0x5555);
        uint32_t length = 99;
        process_non_identical(&c.st, codes.data(), &length, bytes, 3, units, k.units_length);
        EXPECT_EQ(length, 4 * k.text.size()) << k.name;
        // The cap keeps a wrong length from growing the vector beyond the 128 codes that were
        // allocated.
        codes.resize(std::min<uint32_t>(length / 4, 128));
        EXPECT_EQ(codes, as_codes(k.text)) << k.name;
        EXPECT_EQ(c.st.non_id_count, 6u) << k.name;
        // A transliteration the target cannot represent must leave no error behind, because the
        // replacement has already dealt with the character.
        EXPECT_EQ(c.st._errno, 0) << k.name;
        EXPECT_EQ(toy_translit_calls.calls, k.translit_calls) << k.name;
        if (k.translit_calls) {
            EXPECT_EQ(toy_translit_calls.units_length, 4) << k.name;
            EXPECT_EQ(toy_translit_calls.units[0], k.unit) << k.name;
        }
    }
}

// When saved bytes are present, the hex form is made from them and not from the bytes argument: 12
// 34 appears and B0 A1 does not.
TEST(NonIdentical, HexFormShowsSavedBytes) {
    Conv c(&toy2_desc, &toy1_desc, NON_ID_TO_HEX);
    c.st.saved_bytes[0] = 0x12;
    c.st.saved_bytes[1] = 0x34;
    c.st.saved_len = 2;
    const unsigned char bytes[] = {0xB0, 0xA1};
    const uint32_t units[1] = {0x1B0A1};
    inc_t codes[128];
    uint32_t length = 0;
    process_non_identical(&c.st, codes, &length, bytes, 2, units, 4);
    EXPECT_EQ(codes_text(codes, length), "NI--12NI--34");
}

TEST(NonIdentical, ReplacementTextIsCopiedUnmapped) {
    // toy2's replacement starts with U+1A1BF, whose toy2 code would be 0xA1BF.
    Conv c(&toy1_desc, &toy2_desc);
    const unsigned char byte = 0xE9;
    const uint32_t units[1] = {0xE9};
    inc_t codes[128];
    uint32_t length = 0;
    process_non_identical(&c.st, codes, &length, &byte, 1, units, 4);
    // Two codes of 4 bytes each. The first keeps its full value 0x1A1BF, which shows that the
    // replacement is not put through the target's mapping.
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(codes[0], 0x1A1BFu);
    EXPECT_EQ(codes[1], 0x3Fu);
}

// One row for the whole loop. Return value and consumed count are the same in each row, so only
// the text is listed.
struct NonIdLoopCase {
    const char *name;
    uint32_t flags;
    std::string out;
};

// The input holds three non-identical characters around a plain a. The return value is 3 even when
// they are dropped, so it counts characters affected and not characters written.
TEST(NonIdentical, ThroughTheLoopTheResultCountsTheCharacters) {
    const NonIdLoopCase cases[] = {
        {"replacement", 0, "?a??"},
        {"hex form", NON_ID_TO_HEX, "NI--B0NI--A1aNI--B0NI--A3NI--B0NI--A9"},
        {"drop", NON_ID_DROP, "a"},
        {"transliteration", NON_ID_TRANSLIT, "kaa??"},
    };
    for (const NonIdLoopCase &k : cases) {
        Conv c(&toy2_desc, &toy1_desc, k.flags);
        c.st.translit_fn = toy_translit;
        // The literal is split before the a, which would otherwise be read as a further digit of
        // the escape \xA1. The seven bytes are three two-byte characters and the a.
        EngineCall r = c.convert("\xB0\xA1"
                                 "a\xB0\xA3\xB0\xA9",
                                 64);
        EXPECT_EQ(r.ret, 3u) << k.name;
        EXPECT_EQ(r.err, 0) << k.name;
        EXPECT_EQ(r.out, k.out) << k.name;
        EXPECT_EQ(r.consumed, 7u) << k.name;
    }
}

// The copied replacement also has to survive the output stage: the code 0x1A1BF becomes three
// bytes and the question mark a fourth.
TEST(NonIdentical, ThroughTheLoopReplacementIsCopied) {
    Conv c(&toy1_desc, &toy2_desc);
    EngineCall r = c.convert("\xE9", 8);
    EXPECT_EQ(r.ret, 1u);
    EXPECT_EQ(r.out, "\x01\xA1\xBF?");
}

// One row for a converter with a direct mapping function. ret is compared only when fails is
// false.
struct DirectCase {
    const char *name;
    uint32_t flags;
    std::string in;
    bool fails;
    std::string out;
    uint32_t ret;
};

// The installed function decides the outcome: a becomes A, x has no mapping, and n is
// non-identical. Under ILLEGAL_TO_HEX x is shown by its byte, "IL--78", and the return value stays
// 0, while n counts as 1.
TEST(DirectConverter, ReplacesTheMappingThroughUcs4) {
    const DirectCase cases[] = {
        {"mapped codes", 0, "ab", false, "Ab", 0},
        {"no mapping is illegal input", 0, "x", true, "", 0},
        {"no mapping under a policy", ILLEGAL_TO_HEX, "x", false, "IL--78", 0},
        {"non-identical", NON_ID_TO_HEX, "n", false, "NI--6E", 1},
        {"non-identical, replacement copied", 0, "n", false, "\x01\xA1\xBF?", 1},
    };
    for (const DirectCase &k : cases) {
        Conv c(&toy1_desc, &toy2_desc, k.flags);
        c.st.inc_to_inc = toy_inc_to_inc;
        EngineCall r = c.convert(k.in, 32);
        EXPECT_EQ(r.failed(), k.fails) << k.name;
        if (k.fails) {
            EXPECT_EQ(r.err, EILSEQ) << k.name;
        } else {
            EXPECT_EQ(r.ret, k.ret) << k.name;
        }
        // Checked for failing rows too, so an error must not leave partial output.
        EXPECT_EQ(r.out, k.out) << k.name;
    }
}

// The transliteration function works on UCS-4 units, so the direct path must still supply them. It
// gets one unit of 4 bytes holding n, and as it offers nothing for n, the replacement is written.
TEST(DirectConverter, NonIdenticalCharacterIsTransliteratedFromItsUcs4Form) {
    Conv c(&toy1_desc, &toy2_desc, NON_ID_TRANSLIT);
    c.st.inc_to_inc = toy_inc_to_inc;
    c.st.translit_fn = toy_translit;
    toy_translit_calls = {};
    EngineCall r = c.convert("n", 32);
    EXPECT_EQ(r.ret, 1u);
    EXPECT_EQ(toy_translit_calls.calls, 1);
    EXPECT_EQ(toy_translit_calls.units[0], static_cast<uint32_t>('n'));
    EXPECT_EQ(toy_translit_calls.units_length, 4);
    EXPECT_EQ(r.out, "\x01\xA1\xBF?") << "no transliteration for n: the replacement";
}

} // namespace

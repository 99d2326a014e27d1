// The engine on its real pair, CP949 to UTF-8: the pair tests, and the cases whose bytes are
// particular to these two encodings.
#include <cerrno>
#include <string>
#include <vector>

#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "tests/engine/pair_cases.h"
#include "tests/engine/toy_encodings.h"

using namespace std::string_literals;

namespace {

// Filled by position, so the order must follow PairTraits. Two legal characters are given as
// source bytes, target bytes and code. The first illegal entry has to be a two-byte unit, because
// the policy test counts it as two bytes in its expected 8.
const PairTraits CP949_UTF8 = {
    "cp949_utf8",
    &cp949_desc,
    &utf8_desc,
    "\xB0\xA1",
    "\xEA\xB0\x80",
    0xB0A1,
    "\xB0\xA2",
    "\xEA\xB0\x81",
    0xB0A2,
    0xA2E6,
    "\xEF\xBF\xBD",
    // A lead with a second byte of 0x80 or above that makes no character is one unit; below
    // 0x80 the lead alone is illegal and the second byte stays a character.
    {"\x81\xFF", "\xA2\xE6", "\x81\x0A", "\x81\x5B", "\xC7\x41", "\xC6\x5A", "\x80\x41", "\xFF"},
    "\xB0",
};

// One row for a single convert call. An err of 0 also asks for a return value of 0, while out and
// consumed are compared in either case.
struct LoopCase {
    const char *name;
    uint32_t flags;
    bool via_iconvstr;
    std::string in;
    uint32_t room;
    int err; // 0: success
    std::string out;
    uint32_t consumed;
};

// Fixes exact outputs, counts and errors for this pair, with the room chosen right at the limits
// where the result changes.
TEST(Cp949Utf8Loop, ListedCases) {
    const uint32_t DROP = ILLEGAL_DROP;
    const uint32_t REPLACE = INVALID_REPLACE;
    // B0 A1 becomes three bytes, so a room of 2 writes nothing and consumes nothing. A lone lead
    // gives EINVAL in a plain call, where its second byte may still follow; a one-shot has no
    // later call, so the replacement policy applies to it.
    const LoopCase cases[] = {
        {"no input", 0, false, "", 8, 0, "", 0},
        {"no room", 0, false, "AB", 0, E2BIG, "", 0},
        {"AB with room 2", 0, false, "AB", 2, 0, "AB", 2},
        {"AB with room 1", 0, false, "AB", 1, E2BIG, "A", 1},
        {"Hangul with room 2", 0, false, "\xB0\xA1", 2, E2BIG, "", 0},
        {"Hangul with room 3", 0, false, "\xB0\xA1", 3, 0, "\xEA\xB0\x80", 2},
        {"Hangul then A", 0, false,
         "\xB0\xA1"
         "A",
         8, 0,
         "\xEA\xB0\x80"
         "A",
         3},
        {"NUL in a plain call", 0, false, "\0"s, 8, 0, "\0"s, 1},
        {"NUL stops a one-shot", 0, true, "A\0B"s, 8, 0, "A", 1},
        {"NUL dropped in a one-shot", NUL_IGNORE, true, "A\0B"s, 8, 0, "AB", 3},
        {"unmapped pair", 0, false, "A\xA2\xE6", 8, EILSEQ, "A", 1},
        {"unmapped pair dropped", DROP, false, "\xA2\xE6", 8, 0, "", 2},
        {"unmapped pair replaced", REPLACE, false, "\xA2\xE6", 8, 0, "\xEF\xBF\xBD", 2},
        {"unmapped pair as hex", ILLEGAL_TO_HEX, false, "\xA2\xE6", 16, 0, "IL--A2IL--E6", 2},
        {"drop before replacement", DROP | REPLACE, false, "\xA2\xE6", 8, 0, "", 2},
        {"stray lead dropped, its line feed kept", DROP, false, "\x81\nA", 8, 0, "\nA", 3},
        {"stray lead stops before its line feed", 0, false, "A\x81\n", 8, EILSEQ, "A", 1},
        {"illegal pair dropped whole", DROP, false,
         "\x81\xFF"
         "A",
         8, 0, "A", 3},
        {"0x80 at the end is illegal", 0, false, "A\x80", 8, EILSEQ, "A", 1},
        {"0xFF at the end replaced", REPLACE, false, "A\xFF", 8, 0, "A\xEF\xBF\xBD", 2},
        {"lone lead in a plain call", 0, false, "\xB0", 8, EINVAL, "", 0},
        {"lone lead in a one-shot", REPLACE, true, "A\xB0", 8, 0, "A\xEF\xBF\xBD", 2},
        {"full-width I never begins a form", ILLEGAL_FROM_HEX, false, "\xA3\xC9L--C9", 16, 0,
         "\xEF\xBC\xA9L--C9", 7},
    };
    for (const LoopCase &k : cases) {
        Conv c(&cp949_desc, &utf8_desc, k.flags);
        // Switches between plain and one-shot behaviour. The same "A\0B" stops before the NUL in a
        // one-shot, and with NUL_IGNORE skips it and consumes all 3 bytes.
        c.st.via_iconvstr = k.via_iconvstr;
        EngineCall r = c.convert(k.in, k.room);
        EXPECT_EQ(r.out, k.out) << k.name;
        EXPECT_EQ(r.consumed, k.consumed) << k.name;
        if (k.err) {
            EXPECT_TRUE(r.failed()) << k.name;
            EXPECT_EQ(r.err, k.err) << k.name;
        } else {
            EXPECT_EQ(r.ret, 0u) << k.name;
            EXPECT_EQ(r.err, 0) << k.name;
        }
    }
}

// A flush obeys the same rule as a conversion: the three codes are written together or stay
// pending.
TEST(Cp949Utf8Loop, FlushOfPendingHexCodes) {
    Conv c(&cp949_desc, &utf8_desc, ILLEGAL_FROM_HEX);
    ASSERT_EQ(c.convert("IL-", 8).consumed, 3u);
    EngineCall short_room = c.flush(2);
    EXPECT_EQ(short_room.err, E2BIG);
    EXPECT_EQ(short_room.out, "");
    // Succeeds with the full text only if the flush that had too little room kept the codes.
    EngineCall fits = c.flush(3);
    EXPECT_EQ(fits.ret, 0u);
    EXPECT_EQ(fits.out, "IL-");

    // Fills the carry again, since the flush emptied it. Unlike a flush, a reset throws the codes
    // away, so the x that follows comes out alone.
    ASSERT_EQ(c.convert("IL-", 8).consumed, 3u);
    EXPECT_EQ(c.reset().ret, 0u);
    EXPECT_EQ(c.convert("x", 8).out, "x") << "a reset drops the pending codes";
}

TEST(Cp949Utf8OutputStage, Utf8TargetWritesAllOrNothing) {
    Conv c(&cp949_desc, &utf8_desc);
    // The A takes one byte and U+AC00 takes three, so 4 is the smallest room that fits both.
    const inc_t codes[] = {0x41, 0xAC00};
    for (uint32_t room : {4u, 3u}) {
        char buf[8];
        char *pos = buf;
        uint32_t left = room;
        // Cleared before each call, so an E2BIG seen afterwards comes from that call.
        c.st._errno = 0;
        generic_output_str(&c.st, codes, 8, &pos, &left);
        if (room == 4) {
            EXPECT_EQ(std::string(buf, pos), "A\xEA\xB0\x80");
            EXPECT_EQ(left, 0u);
        } else {
            // The A alone would have fitted into 3 bytes. Position and remaining room must not
            // move, so that the caller can retry the whole string without writing A twice.
            EXPECT_EQ(pos, buf);
            EXPECT_EQ(left, 3u);
            EXPECT_EQ(c.st._errno, E2BIG);
        }
    }
}

TEST(Cp949Utf8OutputStage, DecompositionAndHeldCodes) {
    // The composed value lies above the Unicode range, so it cannot be mistaken for a real
    // character. Correct output is therefore possible only by way of the table.
    static const comp_entry table[] = {{{0x41, 0x42}, 2, 0xFFFF0001}};
    Conv c(&cp949_desc, &utf8_desc);
    c.set_table(table, 1, COMP_DIR_DECOMPOSE);
    const inc_t composed[] = {0xFFFF0001};
    char buf[8];
    char *pos = buf;
    uint32_t left = 8;
    generic_output_str(&c.st, composed, 4, &pos, &left);
    EXPECT_EQ(std::string(buf, pos), "AB");
    pos = buf;
    // One composed code becomes two bytes, so the room has to be checked against the decomposed
    // text. With 1 byte left, nothing is written.
    left = 1;
    generic_output_str(&c.st, composed, 4, &pos, &left);
    EXPECT_EQ(pos, buf);
    EXPECT_EQ(c.st._errno, E2BIG);

    const inc_t held[] = {'I', 'L', '-'};
    inc_t target[3] = {};
    uint32_t length = 0;
    // The length 12 is three codes of 4 bytes. Each keeps its value on the way to the target, even
    // with the decomposition table still set.
    incs_to_incs(&c.st, target, &length, held, 12);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(target[0], 0x49u);
    EXPECT_EQ(target[2], 0x2Du);
}

// Runs the policies in the opposite direction, from UTF-8 into CP949, so that the result is
// checked against the mapping of a real target.
TEST(Cp949Utf8Policies, NonIdenticalIntoACp949Target) {
    struct {
        const char *name;
        uint32_t flags;
        bool translit;
        uint32_t unit;
        std::string text;
    } const cases[] = {
        {"hex form", NON_ID_TO_HEX, false, 0xACA1, "NI--EANI--B0NI--80"},
        {"drop", NON_ID_DROP, false, 0xACA1, ""},
        {"drop and hex", NON_ID_DROP | NON_ID_TO_HEX, false, 0xACA1, ""},
        {"replacement", 0, false, 0xACA1, "?"},
        {"no transliteration function", NON_ID_TRANSLIT, false, 0xACA1, "?"},
        {"two ASCII units", NON_ID_TRANSLIT, true, 0xACA1, "ka"},
        {"a unit CP949 lacks", NON_ID_TRANSLIT, true, 0xACA4, "?"},
        {"empty transliteration", NON_ID_TRANSLIT, true, 0xACA2, ""},
    };
    // These bytes matter only to the hex row. Transliteration works from the unit in the row,
    // which is a different character from the one they encode.
    const unsigned char bytes[] = {0xEA, 0xB0, 0x80};
    for (const auto &k : cases) {
        Conv c(&utf8_desc, &cp949_desc, k.flags);
        c.st.translit_fn = k.translit ? toy_translit : nullptr;
        const uint32_t units[1] = {k.unit};
        inc_t codes[128];
        uint32_t length = 99;
        process_non_identical(&c.st, codes, &length, bytes, 3, units, 4);
        // Four bytes per code, so "ka" gives 8. The drop and empty rows expect 0, which also shows
        // that the starting 99 was overwritten.
        EXPECT_EQ(length, 4 * k.text.size()) << k.name;
        EXPECT_EQ(codes_text(codes, length), k.text) << k.name;
        EXPECT_EQ(c.st.non_id_count, 1u) << k.name;
    }
}

// A table with a count of zero breaks a precondition of the matcher, which stops the process with
// an assertion. The test therefore needs a build with assertions enabled.
TEST(Cp949Utf8CompositionDeathTest, EmptyTableStopsAtTheFirstCharacter) {
    // This style runs the test binary again for the child process instead of going on from a plain
    // fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const comp_entry table[] = {{{'A', 'B'}, 2, 0xB0A1}};
    Conv c(&cp949_desc, &utf8_desc);
    // The table pointer is valid and only the count is zero, so it is the length part of the
    // assertion that fails.
    c.set_table(table, 0, COMP_DIR_COMPOSE);
    // The pattern accepts any line number but fixes the file, the function and the wording of the
    // assertion, so renaming compose_match or rewording the check means changing it here too.
    EXPECT_DEATH(c.convert("A", 8),
                 "generic_iconv/compose_reader\\.cpp:[0-9]+: compose_match: Assertion "
                 "`buf_len && comp_len && inc' failed");
}

} // namespace

// Parameterised tests run only once they are instantiated. This line gives the shared pair suites
// the CP949 to UTF-8 traits defined above.
INSTANTIATE_PAIR_SUITES(Cp949Utf8, CP949_UTF8);

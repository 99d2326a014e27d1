// The conversion loop on the toy encodings: call shapes, the end-of-call rules, read errors, the
// illegal-input policies, NUL, and the flush.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"
#include "tests/engine/toy_encodings.h"

using namespace std::string_literals;

namespace {

// Drives _generic_iconv, mostly through a Conv that owns the state and reports result, errno,
// output and input consumed for one call. Cases that must not affect each other get a Conv of
// their own, because pending codes, saved bytes and the composition table live on in the state
// between calls. Tests that reuse a Conv check just that carry-over. The failures told apart are
// EBADF for no state, E2BIG for no room, EINVAL for a cut character and EILSEQ for an illegal one.
TEST(LoopCallShapes, NullStateFailsWithEbadfForEveryShape) {
    char in[] = "ab";
    char out[8];
    char *in_ptr = in;
    char *null_in = nullptr;
    char *out_ptr = out;
    char *null_out = nullptr;
    uint32_t in_left = 2;
    uint32_t out_left = 8;
    // The four pointer arguments of one call; which of them are null, or point to null, decides
    // whether it converts, flushes or resets.
    struct Shape {
        const char *name;
        char **inbuf;
        uint32_t *inbytesleft;
        char **outbuf;
        uint32_t *outbytesleft;
    };
    const Shape shapes[] = {
        {"conversion", &in_ptr, &in_left, &out_ptr, &out_left},
        {"reset without buffers", nullptr, nullptr, nullptr, nullptr},
        {"reset with null *inbuf and *outbuf", &null_in, &in_left, &null_out, &out_left},
        {"flush", nullptr, nullptr, &out_ptr, &out_left},
        {"flush with null *inbuf", &null_in, &in_left, &out_ptr, &out_left},
    };
    for (const Shape &s : shapes) {
        // Cleared for each shape, so an EBADF left by the shape before cannot make this one pass.
        errno = 0;
        EXPECT_EQ(_generic_iconv(nullptr, s.inbuf, s.inbytesleft, s.outbuf, s.outbytesleft),
                  ICV_FAILED)
            << s.name;
        EXPECT_EQ(errno, EBADF) << s.name;
        // The shapes share these variables, so a call that moved a pointer or a count would also
        // spoil the shapes after it.
        EXPECT_EQ(in_ptr, in) << s.name;
        EXPECT_EQ(in_left, 2u) << s.name;
        EXPECT_EQ(out_ptr, out) << s.name;
        EXPECT_EQ(out_left, 8u) << s.name;
    }
}

// A conversion with nothing to do still sets errno to 0, unlike a successful flush, which leaves
// it as it was.
TEST(LoopEndOfCall, EmptyInputConvertsNothingAndSucceeds) {
    Conv c(&toy2_desc, &toy2_out_desc);
    EngineCall r = c.convert("", 8);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.out, "");
}

TEST(LoopEndOfCall, InputWithoutRoomFailsWithE2bigAndConsumesNothing) {
    Conv c(&toy2_desc, &toy2_out_desc);
    EngineCall r = c.convert("ab", 0);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(c.st._errno, E2BIG);
}

TEST(LoopEndOfCall, SuccessClearsErrnoAndErrnoField) {
    Conv c(&toy2_desc, &toy2_out_desc);
    c.st._errno = EILSEQ; // left by an earlier failed call
    EngineCall r = c.convert("ab\xB0\xA1", 8);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.err, 0) << "errno held " << ERRNO_SENTINEL << " before the call";
    EXPECT_EQ(c.st._errno, 0);
    EXPECT_EQ(r.out, "ab\xB0\xA1");
    EXPECT_EQ(r.consumed, 4u);
}

TEST(LoopEndOfCall, CharacterThatDoesNotFitLeavesItsPositionsUntouched) {
    Conv c(&toy2_desc, &toy2_out_desc);
    // The a takes one of the two bytes, and the pair needs two where one is left. The call keeps
    // the a and stops in front of the pair.
    EngineCall r = c.convert("a\xB0\xA1", 2);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.out, "a");
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_EQ(r.out_left, 1u);

    // The same state takes the whole pair again, which shows that the failed attempt left no
    // half-read character behind.
    EngineCall retry = c.convert("\xB0\xA1", 2);
    EXPECT_EQ(retry.ret, 0u);
    EXPECT_EQ(retry.out, "\xB0\xA1");
}

TEST(LoopEndOfCall, RoomUsedUpWithInputLeftFailsWithE2big) {
    Conv c(&toy2_desc, &toy2_out_desc);
    EngineCall r = c.convert("ab", 1);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(c.st._errno, E2BIG);
    EXPECT_EQ(r.out, "a");
    EXPECT_EQ(r.consumed, 1u);
}

// An illegal pair gives one hex form of six bytes for each of its bytes, 12 in all. With room for
// 11 the first form would fit, yet neither is written and both input bytes stay, so a retry cannot
// repeat half of the output.
TEST(LoopEndOfCall, PolicyOutputIsAllOrNothing) {
    Conv c(&toy2_desc, &toy2_out_desc, ILLEGAL_TO_HEX);
    EngineCall short_room = c.convert("\x81\x0A", 11);
    EXPECT_EQ(short_room.err, E2BIG);
    EXPECT_EQ(short_room.out, "");
    EXPECT_EQ(short_room.consumed, 0u);
    EXPECT_EQ(short_room.out_left, 11u);

    EngineCall enough = c.convert("\x81\x0A", 12);
    EXPECT_EQ(enough.ret, 0u);
    EXPECT_EQ(enough.out, "IL--81IL--0A");
    EXPECT_EQ(enough.consumed, 2u);
}

struct IncompleteCase {
    const char *name;
    uint32_t flags;
    // Set for a one-shot conversion, where the input is the whole text and a cut character has no
    // later call to complete it.
    bool via_iconvstr;
    bool fails; // with EINVAL, the lead byte left in the input
    std::string out;
};

// In a plain call the rest of the character may come with the next input, so EINVAL is returned
// whatever the policies say and B0 stays unread. In a one-shot call the replacement and drop
// policies do apply, and then both input bytes are consumed. Without a policy the one-shot call
// fails in the same way as the plain one.
TEST(LoopReadErrors, IncompleteCharacterAtTheEnd) {
    const uint32_t all_policies = ILLEGAL_DROP | INVALID_REPLACE | ILLEGAL_TO_HEX;
    const IncompleteCase cases[] = {
        {"plain call", 0, false, true, "a"},
        {"plain call ignores the policies", all_policies, false, true, "a"},
        {"one-shot without a policy", 0, true, true, "a"},
        {"one-shot with replacement", INVALID_REPLACE, true, false, "a\xA1\xBF?"},
        {"one-shot with drop", ILLEGAL_DROP, true, false, "a"},
    };
    for (const IncompleteCase &k : cases) {
        Conv c(&toy2_desc, &toy2_out_desc, k.flags);
        c.st.via_iconvstr = k.via_iconvstr;
        EngineCall r = c.convert("a\xB0", 16);
        EXPECT_EQ(r.out, k.out) << k.name;
        if (k.fails) {
            EXPECT_TRUE(r.failed()) << k.name;
            EXPECT_EQ(r.err, EINVAL) << k.name;
            EXPECT_EQ(r.consumed, 1u) << k.name;
        } else {
            EXPECT_EQ(r.ret, 0u) << k.name;
            EXPECT_EQ(r.consumed, 2u) << k.name;
            EXPECT_EQ(c.st._errno, 0) << k.name;
        }
    }
}

// A character can be illegal in two ways: the source cannot read it, or it reads but has no UCS-4
// value to map. Both must meet the same policies, so the table holds each kind with one and with
// two bytes.
struct IllegalSource {
    const char *name;
    const encoding_desc *from;
    const encoding_desc *to;
    std::string bytes;       // one illegal character
    std::string hex;         // its hex form
    std::string replacement; // the target's replacement, mapped
};

// Every combination of the three policy flags, on read errors and on mapping failures: the
// first of drop, replacement and hex form that is set decides.
TEST(LoopIllegalInput, PoliciesAndTheirPrecedence) {
    const IllegalSource sources[] = {
        {"one-byte read error", &toy1_desc, &toy2_desc, "\xFF", "IL--FF", "\xA1\xBF?"},
        {"one-byte code without UCS-4", &toy1_desc, &toy2_desc, "\xFD", "IL--FD", "\xA1\xBF?"},
        {"two-byte read error", &toy2_desc, &toy1_desc, "\x81\x0A", "IL--81IL--0A", "?"},
        {"two-byte code without UCS-4", &toy2_desc, &toy1_desc, "\x80\x41", "IL--80IL--41", "?"},
    };
    for (const IllegalSource &s : sources) {
        // The three bits of combo stand for drop, replacement and hex form, so 0 to 7 covers each
        // set of them. With 6, replacement and hex form are both on and the replacement is
        // expected.
        for (uint32_t combo = 0; combo < 8; ++combo) {
            const uint32_t flags = (combo & 1 ? ILLEGAL_DROP : 0) |
                                   (combo & 2 ? INVALID_REPLACE : 0) |
                                   (combo & 4 ? ILLEGAL_TO_HEX : 0);
            Conv c(s.from, s.to, flags);
            EngineCall r = c.convert("a" + s.bytes + "b", 64);
            SCOPED_TRACE(std::string(s.name) + ", flags " + std::to_string(flags));
            // With no policy the call stops in front of the illegal character, so only the a
            // before it is converted and consumed.
            if (combo == 0) {
                EXPECT_TRUE(r.failed());
                EXPECT_EQ(r.err, EILSEQ);
                EXPECT_EQ(c.st._errno, EILSEQ);
                EXPECT_EQ(r.out, "a");
                EXPECT_EQ(r.consumed, 1u);
                continue;
            }
            // Tests the bits in the order of precedence: 5 and 7 include drop and give nothing,
            // whatever else is set.
            const std::string middle = combo & 1 ? "" : combo & 2 ? s.replacement : s.hex;
            EXPECT_EQ(r.ret, 0u);
            EXPECT_EQ(r.out, "a" + middle + "b");
            // The illegal bytes plus the a and b around them.
            EXPECT_EQ(r.consumed, s.bytes.size() + 2);
            EXPECT_EQ(c.st._errno, 0);
        }
    }
}

// The line feed cannot complete the lead byte 81, but the two are dropped as one illegal pair. All
// 3 input bytes are consumed and no newline reaches the output.
TEST(LoopIllegalInput, DroppedPairTakesTheLineFeedWithIt) {
    Conv c(&toy2_desc, &toy2_out_desc, ILLEGAL_DROP);
    EngineCall r = c.convert("\x81\nz", 8);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "z");
    EXPECT_EQ(r.consumed, 3u);
}

struct SavedBytesCase {
    std::string in;
    std::string out;
};

// Bytes saved in the state take the place of the illegal byte in the hex form, and are used once.
// In FF FF the first error shows 12 34 and the second shows FF itself. In a FF the written a has
// already cleared them, so FF is shown.
TEST(LoopIllegalInput, HexFormShowsSavedBytesUntilACharacterIsWritten) {
    const SavedBytesCase cases[] = {
        {"\xFF", "IL--12IL--34"},
        {"a\xFF", "aIL--FF"},
        {"\xFE\xFF", "IL--12IL--34"}, // a read without a character keeps them
        {"\xFF\xFF", "IL--12IL--34IL--FF"},
    };
    for (const SavedBytesCase &k : cases) {
        Conv c(&toy1_desc, &toy2_desc, ILLEGAL_TO_HEX);
        // Saved bytes are planted in the state by hand, so the case does not depend on an encoding
        // that saves them.
        c.st.saved_bytes[0] = 0x12;
        c.st.saved_bytes[1] = 0x34;
        c.st.saved_len = 2;
        EngineCall r = c.convert(k.in, 64);
        EXPECT_EQ(r.ret, 0u) << k.out;
        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(c.st.saved_len, 0u) << k.out;
    }
}

TEST(LoopCharacters, ReadWithoutCharacterConsumesAndWritesNothing) {
    Conv c(&toy1_desc, &toy2_desc);
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape.
    EngineCall r = c.convert("a\xFE"
                             "b",
                             8);
    // No policy is set, so success here means that FE counted as a read without a character and
    // not as an illegal one.
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "ab");
    EXPECT_EQ(r.consumed, 3u);
}

// The same 80 41 is illegal on its way to toy1 in the policy test above. Here it passes through,
// because nothing is mapped.
TEST(LoopCharacters, SameDescriptorOnBothSidesPassesCodesUnmapped) {
    Conv c(&toy2_desc, &toy2_desc);
    // 80 41 has no UCS-4 value, but unmapped codes never ask for one.
    EngineCall r = c.convert("\x80\x41z", 8);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "\x80\x41z");
}

// One conversion of a, NUL, b. The s suffix on the literals keeps the NUL and what follows it; a
// plain C string would end at the a.
struct NulCase {
    const char *name;
    bool via_iconvstr;
    uint32_t flags;
    uint32_t room;
    bool fails;
    std::string out;
    uint32_t consumed;
};

// Only a one-shot call treats NUL specially: it stops before it, or skips it under NUL_IGNORE.
// When the a has used up a room of 1, the same stop is reported as E2BIG. Output and consumed
// count match the successful stop, so the result alone tells them apart.
TEST(LoopCharacters, NulInsideAndOutsideTheOneShotConversion) {
    const NulCase cases[] = {
        {"plain call writes it", false, 0, 8, false, "a\0b"s, 3},
        {"plain call ignores NUL_IGNORE", false, NUL_IGNORE, 8, false, "a\0b"s, 3},
        {"one-shot stops before it", true, 0, 8, false, "a", 1},
        {"one-shot with NUL_IGNORE drops it", true, NUL_IGNORE, 8, false, "ab", 3},
        {"one-shot stop with the room used up", true, 0, 1, true, "a", 1},
    };
    for (const NulCase &k : cases) {
        Conv c(&toy2_desc, &toy2_out_desc, k.flags);
        c.st.via_iconvstr = k.via_iconvstr;
        EngineCall r = c.convert("a\0b"s, k.room);
        EXPECT_EQ(r.out, k.out) << k.name;
        EXPECT_EQ(r.consumed, k.consumed) << k.name;
        EXPECT_EQ(r.failed(), k.fails) << k.name;
        if (k.fails) {
            EXPECT_EQ(r.err, E2BIG) << k.name;
        }
    }
}

// Each test gets a new fixture, so all of them start from the same three held codes. The codes
// count as consumed input although nothing was written, since they may yet become a form that
// ILLEGAL_FROM_HEX restores.
class LoopFlush : public ::testing::Test {
  protected:
    // "IL-" left pending by a conversion that ended inside a hex form.
    void SetUp() override {
        EngineCall r = c.convert("IL-", 8);
        // These are assertions, so a wrong starting state skips the test body instead of failing
        // it in confusing ways.
        ASSERT_EQ(r.ret, 0u);
        ASSERT_EQ(r.consumed, 3u);
        ASSERT_EQ(r.out, "");
        ASSERT_EQ(c.st.hex_buf_len, 3);
    }
    Conv c{&toy2_desc, &toy2_out_desc, ILLEGAL_FROM_HEX};
};

TEST_F(LoopFlush, WritesPendingCodesWhenTheyFit) {
    EngineCall f = c.flush(3);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(f.out, "IL-");
    EXPECT_EQ(f.err, ERRNO_SENTINEL) << "a successful flush leaves errno alone";
    EXPECT_EQ(c.st.hex_buf_len, 0);
    EXPECT_EQ(c.st._errno, 0);
}

// A flush is all or nothing: with room for 2 of the 3 codes it writes none and keeps them all, so
// a second flush with enough room gives the complete text.
TEST_F(LoopFlush, KeepsPendingCodesWhenTheyDoNotFit) {
    EngineCall f = c.flush(2);
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(f.err, E2BIG);
    EXPECT_EQ(c.st._errno, E2BIG);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.out_left, 2u);
    EXPECT_EQ(c.st.hex_buf_len, 3);

    EngineCall again = c.flush(3);
    EXPECT_EQ(again.ret, 0u);
    EXPECT_EQ(again.out, "IL-");
}

TEST_F(LoopFlush, ResetWithoutOutputBufferDiscardsPendingCodes) {
    EngineCall f = c.reset();
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(c.st.hex_buf_len, 0);
    // Had the old codes survived, IL- and -C9 would join into the complete form IL--C9. The plain
    // -C9 in the output proves that they were gone.
    EngineCall next = c.convert("-C9", 8);
    EXPECT_EQ(next.out, "-C9") << "the next conversion starts afresh";
}

TEST_F(LoopFlush, NullInnerPointersSelectTheShape) {
    char *null_in = nullptr;
    // A nonzero count beside a null *inbuf does not turn the call into a conversion.
    uint32_t in_left = 5;
    char *null_out = nullptr;
    uint32_t out_left = 0;
    // No input and a null *outbuf: reset only, the pending codes are dropped.
    EXPECT_EQ(_generic_iconv(&c.st, &null_in, &in_left, &null_out, &out_left), 0u);
    EXPECT_EQ(c.st.hex_buf_len, 0);

    // The reset emptied the buffer, so the codes are put back before the flush shape is tried.
    ASSERT_EQ(c.convert("IL-", 8).consumed, 3u);
    char out[8];
    char *out_ptr = out;
    out_left = 8;
    // A null *inbuf with an output buffer: flush, then reset.
    EXPECT_EQ(_generic_iconv(&c.st, &null_in, &in_left, &out_ptr, &out_left), 0u);
    EXPECT_EQ(std::string(out, out_ptr), "IL-");
    EXPECT_EQ(out_left, 5u);
}

// The x shows that IL- cannot become a form, but a room of 1 is too small to let the codes go. The
// flush then gives exactly the three codes: the failed call neither lost the I, which alone would
// have fitted, nor left the x among them.
TEST_F(LoopFlush, AfterAFailedCallWritesPendingCodes) {
    EngineCall failed = c.convert("x", 1);
    ASSERT_TRUE(failed.failed());
    ASSERT_EQ(failed.err, E2BIG);
    EngineCall f = c.flush(3);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(f.out, "IL-");
    EXPECT_EQ(c.st._errno, 0);
}

// Held codes can leave in two ways, ahead of a code that breaks the form or in a flush. Both must
// skip the mapping when source and target are one descriptor.
TEST(LoopHexSameDescriptor, CarriedCodesAreWrittenUnmapped) {
    Conv c(&toy2_desc, &toy2_desc, ILLEGAL_FROM_HEX);
    ASSERT_EQ(c.convert("IL-", 8).consumed, 3u);
    EXPECT_EQ(c.convert("x", 8).out, "IL-x");
    ASSERT_EQ(c.convert("IL-", 8).consumed, 3u);
    EXPECT_EQ(c.flush(8).out, "IL-");
}

// An A is held back because a B after it would compose to Z. If the next read gives no character,
// the A must be handed out first, or it would be lost or come out late.
TEST(LoopComposition, WaitingCodeGoesOutBeforeAReadWithoutCharacter) {
    static const comp_entry table[] = {{{'A', 'B'}, 2, 'Z'}};
    Conv c(&toy1_desc, &toy2_desc);
    c.set_table(table, 1, COMP_DIR_COMPOSE);
    ASSERT_EQ(c.convert("A", 8).consumed, 1u);
    // Starts as NO_CHAR, so the A found afterwards must have been stored by the call.
    inc_t code = NO_CHAR;
    const unsigned char no_char[] = {0xFE, 'C'};
    // A return of 0 means that no input was used: the A comes from comp_buf and FE is still to be
    // read. A caller must therefore not take 0 to mean that there is no character.
    EXPECT_EQ(generic_read_compose_char(&c.st, no_char, 2, &code), 0);
    EXPECT_EQ(code, static_cast<inc_t>('A'));
    EXPECT_EQ(c.st.comp_buf_len, 0u);

    // A second converter runs the same input through the whole loop, as the direct read above has
    // already taken the first one's waiting A.
    Conv loop(&toy1_desc, &toy2_desc);
    loop.set_table(table, 1, COMP_DIR_COMPOSE);
    ASSERT_EQ(loop.convert("A", 8).consumed, 1u);
    // Split so that the C is not read as a further digit of the escape.
    EngineCall r = loop.convert("\xFE"
                                "C",
                                8);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "AC");
    EXPECT_EQ(r.consumed, 2u);
}

// A successful conversion returns how many characters were converted non-identically, here 2, so a
// nonzero result is not a failure. The flush returns its own 0 and must leave the count in the
// state alone.
TEST(LoopFlushCount, FlushReturnsZeroAndKeepsTheNonIdenticalCount) {
    Conv c(&toy2_desc, &toy1_desc);
    EngineCall r = c.convert("\xB0\xA1\xB0\xA2", 8);
    EXPECT_EQ(r.ret, 2u);
    EngineCall f = c.flush(8);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(c.st.non_id_count, 2u);
}

} // namespace

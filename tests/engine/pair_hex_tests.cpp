// Hex forms in the input turned back into bytes: within one call, across calls, at a flush, and
// when the from-hex flags change while codes are pending.
#include <cerrno>
#include <string>

#include "tests/engine/pair_cases.h"

using namespace std::string_literals;

namespace {

// One row for a single convert call. The flags choose which prefixes are recognised, and out is
// the exact byte string wanted. No row lists a count or an error, because the loop expects full
// consumption and a zero return for every row.
struct OneCallCase {
    uint32_t flags;
    std::string in;
    std::string out;
};

TEST_P(PairHex, FormsWithinOneCall) {
    // The expected value for "IL--00" needs the s suffix: as a plain C string it would end at the
    // NUL and compare as empty. Rows that splice in pair().legal expect pair().legal_out, so they
    // hold for whichever pair the suite is run with.
    const OneCallCase cases[] = {
        {ILLEGAL_FROM_HEX, "IL--C9", "\xC9"},
        {ILLEGAL_FROM_HEX, "IL--c9", "\xC9"},
        {NON_ID_FROM_HEX, "IL--C9", "IL--C9"},
        {NON_ID_FROM_HEX, "NI--41", "A"},
        {ILLEGAL_FROM_HEX, "NI--41", "NI--41"},
        {BOTH_FROM_HEX, "IL--C9NI--41",
         "\xC9"
         "A"},
        {0, "IL--C9", "IL--C9"},
        {ILLEGAL_FROM_HEX, "IL--G9", "IL--G9"},
        {ILLEGAL_FROM_HEX, "il--C9", "il--C9"},
        {ILLEGAL_FROM_HEX, "IL-_C9", "IL-_C9"},
        {ILLEGAL_FROM_HEX, "xIL--C9y", "x\xC9y"},
        {ILLEGAL_FROM_HEX, "IIL--C9", "I\xC9"},
        {ILLEGAL_FROM_HEX, "IL--00", "\0"s},
        {BOTH_FROM_HEX, "NIL--C9", "N\xC9"},
        {ILLEGAL_FROM_HEX, "IL-" + pair().legal + "C9", "IL-" + pair().legal_out + "C9"},
        {ILLEGAL_FROM_HEX, "IL--C9" + pair().legal, "\xC9" + pair().legal_out},
    };
    for (const OneCallCase &k : cases) {
        Conv c(pair().from, pair().to, k.flags);
        EngineCall r = c.convert(k.in, 64);
        EXPECT_EQ(r.ret, 0u) << k.in;
        EXPECT_EQ(r.out, k.out) << k.in;
        EXPECT_EQ(r.consumed, k.in.size()) << k.in;
        // No row ends in codes that could still grow into a form, so a nonzero count here means
        // that finished text or a finished form was left in the carry buffer.
        EXPECT_EQ(c.st.hex_buf_len, 0) << k.in;
    }
}

// Six input bytes shrink to one output byte, so room must be measured against the restored byte
// and not against the length of the form.
TEST_P(PairHex, RestoredByteMarksTheStateAndNeedsOneByteOfRoom) {
    Conv c(pair().from, pair().to, ILLEGAL_FROM_HEX);
    EngineCall r = c.convert("IL--C9", 1);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "\xC9");
    EXPECT_EQ(c.st.hex_byte_written, 1);

    // The same converter goes on after a restored byte. The form fills the single byte of room,
    // then x finds none: the call fails with E2BIG but reports 6 consumed, so the caller resumes
    // exactly at x.
    EngineCall more = c.convert("IL--C9x", 1);
    EXPECT_TRUE(more.failed());
    EXPECT_EQ(more.err, E2BIG);
    EXPECT_EQ(more.out, "\xC9");
    EXPECT_EQ(more.consumed, 6u);
}

// One row for input cut into two calls. The field out is the joined output, so a row does not fix
// which call writes a given byte.
struct TwoCallCase {
    uint32_t flags;
    std::string first;
    std::string second;
    std::string out;
};

// Carried codes that fail to complete a form are written as text, and the character at the
// input position is then tried as the start of a form, as within one call.
TEST_P(PairHex, FormsAcrossTwoCallsMatchOneCall) {
    const TwoCallCase cases[] = {
        {ILLEGAL_FROM_HEX, "IL-", "-C9", "\xC9"},
        {ILLEGAL_FROM_HEX, "IL-", "x", "IL-x"},
        {ILLEGAL_FROM_HEX, "I", "IL--C9", "I\xC9"},
        {ILLEGAL_FROM_HEX, "IL-", "IL--C9", "IL-\xC9"},
        {ILLEGAL_FROM_HEX, "IL--", "IIL--C9", "IL--I\xC9"},
        {ILLEGAL_FROM_HEX, "IL--C", "x9", "IL--Cx9"},
        {BOTH_FROM_HEX, "NI", "L--C9", "N\xC9"},
        {BOTH_FROM_HEX, "N", "NI--41", "NA"},
        {BOTH_FROM_HEX, "NI-", "-IL--C9", "NI--\xC9"},
        {BOTH_FROM_HEX, "NIL", "--C9", "N\xC9"},
    };
    for (const TwoCallCase &k : cases) {
        SCOPED_TRACE(k.first + " | " + k.second);
        Conv c(pair().from, pair().to, k.flags);
        EngineCall a = c.convert(k.first, 64);
        EXPECT_EQ(a.ret, 0u);
        // Carried codes count as consumed although nothing has been written for them yet. From
        // here on they exist only in the converter state, and the caller must not pass them again.
        EXPECT_EQ(a.consumed, k.first.size());
        EngineCall b = c.convert(k.second, 64);
        EXPECT_EQ(b.ret, 0u);
        EXPECT_EQ(b.consumed, k.second.size());
        EXPECT_EQ(a.out + b.out, k.out);
        EXPECT_EQ(c.st.hex_buf_len, 0);
        // Runs the joined input in one call against the same expected text, so a wrong expectation
        // in the table cannot pass as a property of the split.
        EXPECT_EQ(run_whole(setup(k.flags), k.first + k.second).out, k.out);
    }
}

// Three carried codes need three bytes of room. The test walks the room from too small, to just
// enough for the text, to enough for the character after it.
TEST_P(PairHex, CarriedTextIsWrittenInOneBlockOrNotAtAll) {
    Conv c(pair().from, pair().to, ILLEGAL_FROM_HEX);
    ASSERT_EQ(c.convert("IL-", 8).consumed, 3u);

    // Both rooms use the same converter, so the second pass also shows that the first failure left
    // the three codes in place. Writing "I" or "IL" here would make a retry repeat or lose text.
    for (uint32_t room : {1u, 2u}) {
        EngineCall none = c.convert("x", room);
        EXPECT_EQ(none.err, E2BIG) << room;
        EXPECT_EQ(none.out, "") << room;
        EXPECT_EQ(none.consumed, 0u) << room;
        EXPECT_EQ(c.st.hex_buf_len, 3) << room;
    }
    // Output and E2BIG come together here: "IL-" fills the three bytes while x stays unread.
    // Consumed is 0 because the text came from an earlier call, so progress cannot be judged by
    // consumed alone.
    EngineCall text = c.convert("x", 3);
    EXPECT_EQ(text.err, E2BIG) << "the text used up the room with input left";
    EXPECT_EQ(text.out, "IL-");
    EXPECT_EQ(text.consumed, 0u);
    // One byte of room is enough only if the carried text was cleared when it was written;
    // otherwise this call would fail again.
    EngineCall rest = c.convert("x", 1);
    EXPECT_EQ(rest.ret, 0u);
    EXPECT_EQ(rest.out, "x");
}

TEST_P(PairHex, CodesThatCanStillBeginAFormStayCarriedAcrossE2big) {
    Conv c(pair().from, pair().to, BOTH_FROM_HEX);
    ASSERT_EQ(c.convert("NI", 8).consumed, 2u);
    // N takes the one byte of room, and the call stops before L is read. That is why consumed is 0
    // and one code remains in the buffer.
    EngineCall n = c.convert("L--C9", 1);
    EXPECT_EQ(n.err, E2BIG);
    EXPECT_EQ(n.out, "N");
    EXPECT_EQ(n.consumed, 0u);
    EXPECT_EQ(c.st.hex_buf_len, 1) << "the I still begins IL--";
    EngineCall rest = c.convert("L--C9", 1);
    EXPECT_EQ(rest.ret, 0u);
    EXPECT_EQ(rest.out, "\xC9");
    EXPECT_EQ(rest.consumed, 5u);
}

// Cuts each six-character form after 1 to 5 characters. A proper prefix gives no output by itself,
// so the k codes stay pending until the flush turns them into text.
TEST_P(PairHex, FlushAtEveryPointWritesThePendingCodesAsText) {
    for (auto [flags, form] :
         {std::pair{ILLEGAL_FROM_HEX, "IL--C9"s}, std::pair{NON_ID_FROM_HEX, "NI--41"s}}) {
        for (size_t k = 1; k < form.size(); ++k) {
            const std::string part = form.substr(0, k);
            Conv c(pair().from, pair().to, flags);
            EngineCall r = c.convert(part, 64);
            EXPECT_EQ(r.ret, 0u) << part;
            EXPECT_EQ(r.out, "") << part;
            EXPECT_EQ(c.st.hex_buf_len, static_cast<int32_t>(k)) << part;
            EngineCall f = c.flush(64);
            EXPECT_EQ(f.ret, 0u) << part;
            EXPECT_EQ(f.out, part);
            EXPECT_EQ(c.st.hex_buf_len, 0) << part;
        }
    }
}

// The single-call result is the reference, and each input is then cut once at each inner position.
// The inputs include adjacent forms, overlapping prefixes and a two-byte character between a
// broken form and a whole one.
TEST_P(PairHex, FormSplitAtEveryInnerPositionMatchesOneCall) {
    const std::pair<uint32_t, std::string> inputs[] = {
        {ILLEGAL_FROM_HEX, "IL--C9"},      {NON_ID_FROM_HEX, "NI--41"},
        {BOTH_FROM_HEX, "xIL--C9NI--41y"}, {ILLEGAL_FROM_HEX, "IIL--C9"},
        {BOTH_FROM_HEX, "NIL--C9"},        {ILLEGAL_FROM_HEX, "IL-" + pair().legal + "IL--C9"},
    };
    for (const auto &[flags, in] : inputs) {
        const StreamResult whole = run_whole(setup(flags), in);
        for (size_t k = 1; k < in.size(); ++k) {
            Conv c(pair().from, pair().to, flags);
            EngineCall a = c.convert(in.substr(0, k), 64);
            std::string out = a.out;
            uint32_t consumed = a.consumed;
            // With the CP949 pair, cutting "IL-" + legal + "IL--C9" at 4 ends the first call on
            // the lead byte B0. It reports EINVAL with 3 consumed, so the lead is not stored and
            // must be passed again.
            if (a.failed() && a.err == EINVAL) {
                // Cut inside a two-byte character: the rest goes with the next call.
                EXPECT_EQ(a.consumed, k - 1) << in << " cut at " << k;
            } else {
                EXPECT_EQ(a.ret, 0u) << in << " cut at " << k;
                EXPECT_EQ(a.consumed, k) << in << " cut at " << k;
            }
            // Resumes at the reported count and not at k, so a lead byte left by the first call is
            // read together with its second byte.
            EngineCall b = c.convert(in.substr(consumed), 64);
            EXPECT_EQ(b.ret, 0u) << in << " cut at " << k;
            EXPECT_EQ(b.consumed, in.size() - consumed) << in << " cut at " << k;
            // The flush is added to the output so that codes still pending after the second call
            // show up in the comparison.
            out += b.out + c.flush(64).out;
            EXPECT_EQ(out, whole.out) << in << " cut at " << k;
        }
    }
}

// Clearing both from-hex flags leaves the pending codes for the next call, which writes them as
// text ahead of its first character; a flush writes them too.
TEST_P(PairHex, ClearingTheFromHexFlagsKeepsPendingCodesInOrder) {
    // The "-C9" row would complete a form and give one byte if the flag were still set. With the
    // flags cleared, the same characters must come out as the text "IL--C9".
    struct {
        std::string next;
        std::string out;
    } const cases[] = {{"x", "IL-x"}, {"-C9", "IL--C9"}};
    for (const auto &k : cases) {
        Conv c(pair().from, pair().to, ILLEGAL_FROM_HEX);
        ASSERT_EQ(c.convert("IL-", 8).consumed, 3u);
        c.st.flags = 0;
        EngineCall r = c.convert(k.next, 64);
        EXPECT_EQ(r.ret, 0u) << k.next;
        // The flush is joined to the call's output, so the check is on the order and completeness
        // of the text and not on which of the two wrote it.
        EXPECT_EQ(r.out + c.flush(64).out, k.out);
    }

    Conv flushed(pair().from, pair().to, ILLEGAL_FROM_HEX);
    ASSERT_EQ(flushed.convert("IL-", 8).consumed, 3u);
    // ILLEGAL_DROP replaces the from-hex flag here. Pending codes are ordinary text and not
    // illegal input, so the drop policy must not remove them at the flush.
    flushed.st.flags = ILLEGAL_DROP;
    EXPECT_EQ(flushed.flush(64).out, "IL-");

    Conv short_room(pair().from, pair().to, ILLEGAL_FROM_HEX);
    ASSERT_EQ(short_room.convert("IL-", 8).consumed, 3u);
    short_room.st.flags = 0;
    // One byte cannot hold the three pending codes, so x must stay unread. The closing check joins
    // the outputs of this call, the retry and the flush, which would show a code lost or written
    // twice.
    EngineCall none = short_room.convert("x", 1);
    EXPECT_EQ(none.err, E2BIG);
    EXPECT_EQ(none.consumed, 0u);
    EngineCall rest = short_room.convert("x", 8);
    EXPECT_EQ(rest.ret, 0u);
    EXPECT_EQ(none.out + rest.out + short_room.flush(8).out, "IL-x") << "nothing lost";
}

// Pairs an illegal-input policy with its effect. When fails is set the conversion stops at the
// illegal pair, and middle is not used.
struct PolicyCase {
    uint32_t policy;
    bool fails;
    std::string middle; // what the illegal pair becomes
};

TEST_P(PairHex, UnfinishedFormBeforeIllegalInputUnderEachPolicy) {
    const std::string pair_bytes = pair().illegal[0];
    const PolicyCase cases[] = {
        {0, true, ""},
        {ILLEGAL_DROP, false, ""},
        {INVALID_REPLACE, false, pair().replacement},
        {ILLEGAL_TO_HEX, false, illegal_hex(pair_bytes)},
    };
    // Five form characters, a two-byte illegal unit and z make 8 bytes. Hence the expected counts:
    // 5 when the conversion stops before the illegal unit, 8 when a policy gets past it.
    const std::string in = "IL--C" + pair_bytes + "z";
    for (uint32_t from_hex : {ILLEGAL_FROM_HEX, BOTH_FROM_HEX}) {
        for (const PolicyCase &k : cases) {
            const uint32_t flags = from_hex | k.policy;
            SCOPED_TRACE("flags " + std::to_string(flags));
            const StreamResult whole = run_whole(setup(flags), in);
            if (k.fails) {
                // The unfinished form must be written before the error is reported; otherwise the
                // output would lack text that the consumed count already includes.
                EXPECT_EQ(whole, (StreamResult{"IL--C", 5, EILSEQ}));
            } else {
                EXPECT_EQ(whole, (StreamResult{"IL--C" + k.middle + "z", 8, 0}));
            }
            // Seeding from the flags makes the draws repeatable. The cuts run from 1 to 7, and the
            // one at 6 falls between the two bytes of the illegal unit.
            std::mt19937 rng(flags);
            for (size_t cut = 1; cut < in.size(); ++cut)
                EXPECT_EQ(run_split(setup(flags), in, {cut}, rng, 64), whole) << "cut at " << cut;
        }
    }
}

} // namespace

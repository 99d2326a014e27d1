// Composition on input: the reader, table order, waiting codes across calls, the flush, and the
// compose state of a character that is not consumed.
#include <cerrno>
#include <string>
#include <vector>

#include "tests/engine/pair_cases.h"

namespace {

// Tests composition on two levels: expect_read checks single calls of generic_read_compose_char,
// while convert, flush and run_whole exercise the whole loop. Both levels share comp_buf, which
// holds the codes read so far while they may still grow into a table entry. It survives from one
// call to the next, so the order of calls on one Conv is part of what a test checks. The small
// helpers build tables from the characters of the current pair, and use() attaches them to a
// converter.
struct Read {
    int32_t count;
    inc_t code;
    int32_t err;
};

Read read_one(Conv &c, const std::string &in) {
    // Presetting NO_CHAR means that a call which stores no code is reported as having none.
    inc_t code = NO_CHAR;
    // The state keeps its last error, so it is cleared to let err describe this call alone.
    c.st._errno = 0;
    const int32_t count =
        generic_read_compose_char(&c.st, reinterpret_cast<const unsigned char *>(in.data()),
                                  static_cast<uint32_t>(in.size()), &code);
    return {count, code, c.st._errno};
}

void expect_read(Conv &c, const std::string &in, int32_t count, inc_t code, int32_t err,
                 uint32_t waiting) {
    Read r = read_one(c, in);
    EXPECT_EQ(r.count, count) << in;
    EXPECT_EQ(r.code, code) << in;
    EXPECT_EQ(r.err, err) << in;
    EXPECT_EQ(c.st.comp_buf_len, waiting) << in;
}

// {A, B} composes to the legal character.
std::vector<comp_entry> ab(const PairTraits &p) {
    return {{{'A', 'B'}, 2, p.legal_code}};
}
// {A, B, C} first, then {A, B}.
std::vector<comp_entry> abc_ab(const PairTraits &p) {
    // The order is significant: the longer entry has to come first to get its chance at a C.
    return {{{'A', 'B', 'C'}, 3, p.legal2_code}, {{'A', 'B'}, 2, p.legal_code}};
}
// {A, B, C, D}, then {B, X}.
std::vector<comp_entry> abcd_bx(const PairTraits &p) {
    return {{{'A', 'B', 'C', 'D'}, 4, p.legal2_code}, {{'B', 'X'}, 2, p.legal_code}};
}
void use(Conv &c, const std::vector<comp_entry> &table, int32_t dir = COMP_DIR_COMPOSE) {
    // Only a pointer and a length are passed on, so callers keep the vector in a local that
    // outlives its use by the converter.
    c.set_table(table.data(), static_cast<uint32_t>(table.size()), dir);
}

TEST_P(PairComposition, ReaderOnATableOfOneEntry) {
    const auto table = ab(pair());
    const std::string bad = pair().illegal[0];
    Conv c(pair().from, pair().to);
    use(c, table);
    // The count is the number of input bytes used up. Here both letters go into one composed code
    // and nothing waits.
    expect_read(c, "AB", 2, pair().legal_code, 0, 0);
    // The C is looked at to test the sequence but not used up: one byte is consumed, and the C is
    // left for the next call.
    expect_read(c, "AC", 1, 'A', 0, 0);
    expect_read(c, "B", 1, 'B', 0, 0);
    // The input ends while AB is still possible, so the A counts as consumed but moves to
    // comp_buf, and the caller gets NO_CHAR without an error.
    expect_read(c, "A", 1, NO_CHAR, 0, 1);
    EXPECT_EQ(c.st.comp_buf[0], static_cast<inc_t>('A'));
    // Completes the A held from the previous call. The count is 1, because only the B comes from
    // this input.
    expect_read(c, "B", 1, pair().legal_code, 0, 0);
    // Illegal input behind the A just ends the sequence. Its error is reported only once it stands
    // first, as in the next check.
    expect_read(c, "A" + bad, 1, 'A', 0, 0);
    expect_read(c, bad, 2, NO_CHAR, EILSEQ, 0);
}

TEST_P(PairComposition, LoopOnATableOfOneEntry) {
    const auto table = ab(pair());
    struct {
        std::string in;
        std::string out;
    } const cases[] = {
        {"AB", pair().legal_out}, {"AC", "AC"}, {"B", "B"}, {"xABy", "x" + pair().legal_out + "y"}};
    for (const auto &k : cases) {
        Conv c(pair().from, pair().to);
        use(c, table);
        EngineCall r = c.convert(k.in, 64);
        EXPECT_EQ(r.ret, 0u) << k.in;
        EXPECT_EQ(r.out, k.out) << k.in;
        EXPECT_EQ(r.consumed, k.in.size()) << k.in;
    }

    Conv waits(pair().from, pair().to);
    use(waits, table);
    EngineCall a = waits.convert("A", 64);
    // Success with no output is correct here: the A is consumed and lives on in the state, so the
    // caller must not pass it again.
    EXPECT_EQ(a.ret, 0u);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.consumed, 1u);
    EngineCall b = waits.convert("B", 64);
    EXPECT_EQ(b.out, pair().legal_out);
    EXPECT_EQ(b.consumed, 1u);

    Conv flushed(pair().from, pair().to);
    use(flushed, table);
    flushed.convert("A", 64);
    EXPECT_EQ(flushed.flush(64).out, "A");
    EXPECT_EQ(flushed.st.comp_buf_len, 0u);

    Conv illegal(pair().from, pair().to);
    use(illegal, table);
    // The A is written and consumed before the error, so consumed is 1 and the caller's position
    // is exactly at the illegal bytes.
    EngineCall r = illegal.convert("A" + pair().illegal[0], 64);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.out, "A");
    EXPECT_EQ(r.consumed, 1u);
}

TEST_P(PairComposition, FirstEntryThatBeginsWithTheCodesDecides) {
    const auto longer_first = abc_ab(pair());
    struct {
        std::string in;
        std::string out;
        uint32_t waiting;
    } const cases[] = {{"ABC", pair().legal2_out, 0}, {"ABX", "ABX", 0}, {"AB", "", 2}};
    for (const auto &k : cases) {
        Conv c(pair().from, pair().to);
        use(c, longer_first);
        EngineCall r = c.convert(k.in, 64);
        EXPECT_EQ(r.ret, 0u) << k.in;
        EXPECT_EQ(r.out, k.out) << k.in;
        EXPECT_EQ(c.st.comp_buf_len, k.waiting) << k.in;
        if (k.waiting) {
            EXPECT_EQ(c.flush(64).out, "AB") << "waiting codes go out one by one";
        }
    }

    // With the order reversed, AB is complete after two codes and composes at once, so the longer
    // entry is never reached and the C follows by itself.
    const std::vector<comp_entry> shorter_first = {longer_first[1], longer_first[0]};
    Conv c(pair().from, pair().to);
    use(c, shorter_first);
    EXPECT_EQ(c.convert("ABC", 64).out, pair().legal_out + "C");
}

TEST_P(PairComposition, DirectionOneLeavesInputAlone) {
    const auto table = ab(pair());
    Conv c(pair().from, pair().to);
    use(c, table, COMP_DIR_DECOMPOSE);
    EngineCall r = c.convert("AB", 64);
    EXPECT_EQ(r.out, "AB");
    EXPECT_EQ(c.st.comp_buf_len, 0u);
}

// A waiting code whose sequence the next call's first character fails is handed back alone,
// without consuming input; the rest keep waiting.
TEST_P(PairComposition, WaitingCodeIsHandedBackAloneWithoutConsuming) {
    const auto table = ab(pair());
    Conv c(pair().from, pair().to);
    use(c, table);
    expect_read(c, "A", 1, NO_CHAR, 0, 1);
    // A count of 0 together with a code is a valid result: the A comes from comp_buf and the C
    // must be offered again. A caller must not take 0 for the end of input.
    expect_read(c, "C", 0, 'A', 0, 0);
    expect_read(c, "C", 1, 'C', 0, 0);

    expect_read(c, "A", 1, NO_CHAR, 0, 1);
    // The error is held back in the same way: first the A without an error, then EILSEQ when the
    // same bytes are read again.
    expect_read(c, pair().illegal[0], 0, 'A', 0, 0);
    expect_read(c, pair().illegal[0], 2, NO_CHAR, EILSEQ, 0);

    const auto longer = abcd_bx(pair());
    Conv two(pair().from, pair().to);
    use(two, longer);
    // A and B wait for the four-code entry. The X fails it, the A is handed back, and the B that
    // remains starts a new search, in which B and X match the second entry.
    expect_read(two, "AB", 2, NO_CHAR, 0, 2);
    expect_read(two, "X", 0, 'A', 0, 1);
    EXPECT_EQ(two.st.comp_buf[0], static_cast<inc_t>('B'));
    expect_read(two, "X", 1, pair().legal_code, 0, 0);
}

TEST_P(PairComposition, WaitingCodesReachTheOutputAheadOfTheNextCharacter) {
    const auto table = ab(pair());
    Conv c(pair().from, pair().to);
    use(c, table);
    c.convert("A", 64);
    EngineCall r = c.convert("C", 64);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "AC");
    EXPECT_EQ(r.consumed, 1u);

    const auto longer = abcd_bx(pair());
    Conv two(pair().from, pair().to);
    use(two, longer);
    two.convert("AB", 64);
    // Within one convert call the loop takes the A without consuming input, then reads the X again
    // and composes it with the waiting B.
    EngineCall x = two.convert("X", 64);
    EXPECT_EQ(x.out, "A" + pair().legal_out);
    EXPECT_EQ(run_whole(setup(0, &longer), "ABX").out, "A" + pair().legal_out);
}

TEST_P(PairComposition, WaitingCodesGoAheadOfIllegalInputUnderEachPolicy) {
    const auto table = ab(pair());
    const std::string bad = pair().illegal[0];
    struct {
        uint32_t policy;
        std::string middle;
    } const cases[] = {
        {ILLEGAL_DROP, ""},
        {INVALID_REPLACE, pair().replacement},
        {ILLEGAL_TO_HEX, illegal_hex(bad)},
    };
    for (const auto &k : cases) {
        Conv c(pair().from, pair().to, k.policy);
        use(c, table);
        // The A is left waiting on purpose, so that the next call starts with illegal input while
        // comp_buf is not empty.
        c.convert("A", 64);
        EngineCall r = c.convert(bad + "z", 64);
        EXPECT_EQ(r.ret, 0u) << k.policy;
        EXPECT_EQ(r.out + c.flush(64).out, "A" + k.middle + "z") << k.policy;
        EXPECT_EQ(run_whole(setup(k.policy, &table), "A" + bad + "z").out, "A" + k.middle + "z")
            << k.policy;
    }

    Conv none(pair().from, pair().to);
    use(none, table);
    none.convert("A", 64);
    EngineCall r = none.convert(bad + "z", 64);
    EXPECT_EQ(r.err, EILSEQ);
    // The A is written although consumed is 0, because its byte was already counted by the
    // previous call. It must also leave comp_buf, or a retry would write it twice.
    EXPECT_EQ(r.out, "A");
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(none.st.comp_buf_len, 0u);
}

TEST_P(PairComposition, CharacterNotConsumedKeepsTheComposeState) {
    const auto table = ab(pair());
    // One byte less than the composed character needs.
    const auto room = static_cast<uint32_t>(pair().legal_out.size() - 1);

    Conv c(pair().from, pair().to);
    use(c, table);
    c.convert("A", 64);
    EngineCall short_room = c.convert("B", room);
    EXPECT_EQ(short_room.err, E2BIG);
    EXPECT_EQ(short_room.out, "");
    EXPECT_EQ(short_room.consumed, 0u);
    // The B was not consumed, so the state must be as it was before the call, with the A still
    // waiting. Were the A lost, the retry would write a plain B.
    EXPECT_EQ(c.st.comp_buf_len, 1u);
    EXPECT_EQ(c.st.comp_buf[0], static_cast<inc_t>('A'));
    EngineCall retry = c.convert("B", 64);
    EXPECT_EQ(retry.ret, 0u);
    EXPECT_EQ(retry.out, pair().legal_out);

    Conv within(pair().from, pair().to);
    use(within, table);
    // The x takes one byte, which leaves the composed character one byte short.
    EngineCall w = within.convert("xAB", room + 1);
    EXPECT_EQ(w.err, E2BIG);
    EXPECT_EQ(w.out, "x");
    EXPECT_EQ(w.consumed, 1u);
    // Nothing waits this time, unlike above: the A came from this same call and is not consumed,
    // so the caller passes it again. Keeping it in comp_buf as well would make it count twice.
    EXPECT_EQ(within.st.comp_buf_len, 0u);
    EXPECT_EQ(within.convert("AB", 64).out, pair().legal_out);

    // Composition succeeds here, but the result has no UCS-4 value, so the failure comes after the
    // codes were joined and must still restore the waiting A.
    const std::vector<comp_entry> to_unmapped = {{{'A', 'B'}, 2, pair().unmapped_code}};
    Conv err(pair().from, pair().to);
    use(err, to_unmapped);
    err.convert("A", 64);
    EngineCall ilseq = err.convert("B", 64);
    EXPECT_EQ(ilseq.err, EILSEQ);
    EXPECT_EQ(ilseq.consumed, 0u);
    EXPECT_EQ(err.st.comp_buf_len, 1u);
    // Changing the policy on the same state lets the retry compose the same pair again and drop
    // it.
    err.st.flags = ILLEGAL_DROP;
    EngineCall dropped = err.convert("B", 64);
    EXPECT_EQ(dropped.ret, 0u);
    EXPECT_EQ(dropped.consumed, 1u);
    EXPECT_EQ(dropped.out + err.flush(64).out, "") << "the composed character is dropped whole";
}

TEST_P(PairComposition, SequenceSplitAtEveryInnerPositionMatchesOneCall) {
    const auto table = abc_ab(pair());
    for (std::string in : {"xABCy", "ABX", "ABAB", "AAB", "ABCABC"}) {
        const StreamResult whole = run_whole(setup(0, &table), in);
        // Cuts run from 1 to size - 1, so both parts have at least one character.
        for (size_t k = 1; k < in.size(); ++k) {
            Conv c(pair().from, pair().to);
            use(c, table);
            EngineCall a = c.convert(in.substr(0, k), 64);
            EngineCall b = c.convert(in.substr(k), 64);
            EXPECT_EQ(a.ret, 0u) << in << " cut at " << k;
            EXPECT_EQ(b.ret, 0u) << in << " cut at " << k;
            EXPECT_EQ(a.consumed + b.consumed, in.size()) << in << " cut at " << k;
            // The flush belongs to the comparison: AAB, for example, ends with an A and a B that
            // still wait for a C.
            EXPECT_EQ(a.out + b.out + c.flush(64).out, whole.out) << in << " cut at " << k;
        }
    }
}

TEST_P(PairComposition, FlushAtEveryPointWritesWaitingCodes) {
    const auto table = abcd_bx(pair());
    // Each part is a true beginning of ABCD, so it is held completely, and the flush has to write
    // the codes in their original order.
    for (std::string part : {"A", "AB", "ABC"}) {
        Conv c(pair().from, pair().to);
        use(c, table);
        EngineCall r = c.convert(part, 64);
        EXPECT_EQ(r.out, "") << part;
        EXPECT_EQ(c.st.comp_buf_len, part.size());
        EXPECT_EQ(c.flush(64).out, part);
        EXPECT_EQ(c.st.comp_buf_len, 0u);
    }
}

// A restored hex byte is output of the next character like any other: waiting compose codes
// go out ahead of it.
TEST_P(PairComposition, WaitingCodesGoAheadOfARestoredHexByte) {
    const auto table = ab(pair());
    const StreamResult whole = run_whole(setup(ILLEGAL_FROM_HEX, &table), "AIL--C9");
    EXPECT_EQ(whole.out, "A\xC9");
    Conv c(pair().from, pair().to, ILLEGAL_FROM_HEX);
    use(c, table);
    // The cut leaves the A in comp_buf while the next call recognizes a hex form. The restored
    // byte must not overtake it.
    c.convert("A", 64);
    EngineCall r = c.convert("IL--C9", 64);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out + c.flush(64).out, whole.out);
}

// Hex restore and composition together: codes that one of them holds across a call boundary
// reach the other as they would within one call.
TEST_P(PairComposition, HexFormsAndSequencesSplitAtEveryPositionMatchOneCall) {
    const std::vector<comp_entry> tables[] = {
        {{{'A'}, 1, pair().legal_code}}, // "IL--A" is a hex candidate
        {{{'B', 'A', 'I', 'I'}, 4, pair().legal2_code}, {{'A'}, 1, pair().legal_code}},
        {{{'I', 'L'}, 2, pair().legal_code}}, // composes letters of a prefix
    };
    for (const auto &table : tables) {
        for (std::string in : {"IL--AN", "BAIL--41x", "ILI", "xIL--C9IL", "NIL--C9A"}) {
            const uint32_t flags = ILLEGAL_FROM_HEX | NON_ID_FROM_HEX;
            const StreamResult whole = run_whole(setup(flags, &table), in);
            for (size_t k = 1; k < in.size(); ++k) {
                Conv c(pair().from, pair().to, flags);
                use(c, table);
                EngineCall a = c.convert(in.substr(0, k), 64);
                EngineCall b = c.convert(in.substr(k), 64);
                // The two calls together must use up every input byte, even where codes are still
                // held for a sequence or a hex form.
                EXPECT_EQ(a.consumed + b.consumed, in.size()) << in << " cut at " << k;
                EXPECT_EQ(a.out + b.out + c.flush(64).out, whole.out) << in << " cut at " << k;
            }
        }
    }
}

} // namespace

// The output stage: buffers of target codes written all or nothing, decomposition of composed
// codes, and the conversion of held source codes into target codes.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"
#include "tests/engine/toy_encodings.h"

namespace {

// Drives generic_output_str and incs_to_incs directly, without the reader, and checks the bytes
// that reach the output, the room that remains and the error left in the state. Tests of the
// writer go through write_codes, which gives every call a fresh guarded buffer and returns the
// result as a Written. The buffer is fresh but the converter state is not: write_codes does not
// reset _errno, so within a test the calls expected to leave it at 0 come before those that fail.
// The last two tests convert arrays of codes and use no byte buffer.
struct Written {
    std::string out;
    uint32_t out_left;
};

// Hands `codes` (length in bytes: `length`, default all of them) to generic_output_str with
// `room` bytes at a fresh position.
Written write_codes(iconv_state &st, const std::vector<inc_t> &codes, uint32_t room,
                    int64_t length = -1) {
    constexpr char CANARY = '\x5A';
    // The 8 bytes behind the room keep a small overrun inside the vector, where the loop below can
    // detect it.
    std::vector<char> buf(room + 8, CANARY);
    char *pos = buf.data();
    uint32_t left = room;
    const auto len = static_cast<uint32_t>(length < 0 ? codes.size() * 4 : length);
    generic_output_str(&st, codes.data(), len, &pos, &left);
    // The position and the remaining room must move together, whether the buffer was written or
    // refused.
    EXPECT_EQ(static_cast<uint32_t>(pos - buf.data()), room - left);
    // Checking starts at the reported end, not at the end of the room. After a refusal that end is
    // the start of the buffer, so bytes written before the refusal must not remain either.
    for (auto i = static_cast<size_t>(pos - buf.data()); i < buf.size(); ++i)
        EXPECT_EQ(buf[i], CANARY) << "changed past the reported end, at " << i;
    return {std::string(buf.data(), pos), left};
}

TEST(OutputStage, BufferShorterThanOneCodeWritesNothing) {
    Conv c(&toy1_desc, &toy2_desc);
    for (int64_t length = 0; length < 4; ++length) {
        // A nonzero marker exposes both a new error and a reset to 0.
        c.st._errno = 77;
        Written w = write_codes(c.st, {'a'}, 8, length);
        EXPECT_EQ(w.out, "") << length;
        EXPECT_EQ(w.out_left, 8u) << length;
        EXPECT_EQ(c.st._errno, 77) << "untouched, length " << length;
    }
}

TEST(OutputStage, OnlyWholeCodesOfTheLengthAreWritten) {
    Conv c(&toy1_desc, &toy2_desc);
    // 7 bytes hold one whole code and three bytes of the second, so only 7 / 4 = 1 code counts.
    EXPECT_EQ(write_codes(c.st, {'a', 'b'}, 8, 7).out, "a");
}

TEST(OutputStage, BufferIsWrittenAllOrNothing) {
    Conv c(&toy1_desc, &toy2_desc);
    Written fits = write_codes(c.st, {'A', 0xB0A1}, 3);
    EXPECT_EQ(fits.out, "A\xB0\xA1");
    EXPECT_EQ(fits.out_left, 0u);
    EXPECT_EQ(c.st._errno, 0);

    Written short_room = write_codes(c.st, {'A', 0xB0A1}, 2);
    EXPECT_EQ(short_room.out, "") << "the A had fitted, but is taken back";
    EXPECT_EQ(short_room.out_left, 2u);
    EXPECT_EQ(c.st._errno, E2BIG);
}

TEST(OutputStage, BufferOfHundredsOfCodesIsWrittenWholeOrNotAtAll) {
    // 600 two-byte codes (1,200 bytes), more than the output of any one character.
    Conv c(&toy1_desc, &toy2_desc);
    const std::vector<inc_t> codes(600, 0xB0A1);
    std::string expected;
    for (size_t i = 0; i < codes.size(); ++i)
        expected += "\xB0\xA1";
    Written w = write_codes(c.st, codes, 1300);
    EXPECT_EQ(w.out, expected);
    EXPECT_EQ(w.out_left, 100u);
    EXPECT_EQ(c.st._errno, 0);
    // One byte short: 599 codes take 1,198 bytes and fit, so only the last code fails, and
    // everything before it must be undone.
    EXPECT_EQ(write_codes(c.st, codes, 1199).out, "");
    EXPECT_EQ(c.st._errno, E2BIG);
}

TEST(OutputStage, WriterRefusalWithoutErrorTakesTheBufferBackSilently) {
    Conv c(&toy2_desc, &toy1_desc);
    // The second code is refused after the a had been accepted. Unlike a lack of room this leaves
    // _errno at 0, so the caller sees only that nothing was written.
    Written w = write_codes(c.st, {'a', 0x1234, 'b'}, 8);
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(w.out_left, 8u);
    EXPECT_EQ(c.st._errno, 0);
}

TEST(OutputStage, TargetCheckpointBracketsEveryBuffer) {
    Conv c(&toy1_desc, &toy_logged_desc);
    ToyLog *log = static_cast<ToyLog *>(std::calloc(1, sizeof(ToyLog)));
    std::strcpy(log->side, "dst");
    c.st.to_enc_udata = log;

    toy_events.clear();
    write_codes(c.st, {'a', 'b'}, 8);
    // Two codes give a single save, so the checkpoint belongs to the buffer and not to the code.
    EXPECT_EQ(toy_events, "dst.save ");
    toy_events.clear();
    // Room for the a but not for the b: the target's own state has to go back along with the
    // bytes.
    write_codes(c.st, {'a', 'b'}, 1);
    EXPECT_EQ(toy_events, "dst.save dst.restore ");
}

constexpr inc_t AB = 0xFFFF0001;
// Entries are searched in order by their composed code, so the first row decides for AB. The third
// row has a composed code as a component, which shows whether decomposition recurses.
const comp_entry DECOMPOSE_TABLE[] = {
    {{'A', 'B'}, 2, AB},
    {{}, 0, 0xFFFF0003},
    {{AB, 'C'}, 2, 0xFFFF0004},
    {{'X', 'Y'}, 2, AB}, // shadowed by the first entry
};

struct DecomposeCase {
    const char *name;
    std::vector<inc_t> codes;
    uint32_t room;
    std::string out;
    int32_t errno_after;
};

TEST(OutputStage, DecomposesComposedCodesWithDirectionOne) {
    // In the last case 0xFFFF0004 becomes AB and C. AB then goes to the writer as it is and comes
    // out as #, where a second decomposition would give ABCz.
    const DecomposeCase cases[] = {
        {"first matching entry", {'x', AB, 'y'}, 8, "xABy", 0},
        {"components that do not fit", {AB}, 1, "", E2BIG},
        {"code without an entry", {'x', 0xFFFF0002, 'y'}, 8, "xy", 0},
        {"entry without components", {0xFFFF0003}, 8, "", 0},
        {"components are not decomposed again", {0xFFFF0004, 'z'}, 8, "#Cz", 0},
    };
    for (const DecomposeCase &k : cases) {
        Conv c(&toy1_desc, &toy1_desc);
        c.set_table(DECOMPOSE_TABLE, 4, COMP_DIR_DECOMPOSE);
        Written w = write_codes(c.st, k.codes, k.room);
        EXPECT_EQ(w.out, k.out) << k.name;
        EXPECT_EQ(c.st._errno, k.errno_after) << k.name;
    }
}

TEST(OutputStage, ComposedCodesGoToTheWriterUnlessDirectionIsOne) {
    struct {
        const comp_entry *table;
        int32_t dir;
    } const setups[] = {
        {DECOMPOSE_TABLE, COMP_DIR_COMPOSE}, {DECOMPOSE_TABLE, 2}, {nullptr, COMP_DIR_DECOMPOSE}};
    for (const auto &s : setups) {
        Conv c(&toy1_desc, &toy1_desc);
        // Without a table the direction alone must not trigger decomposition, and the length
        // passed is 0 to match.
        c.set_table(s.table, s.table ? 4 : 0, s.dir);
        EXPECT_EQ(write_codes(c.st, {AB}, 8).out, "#") << "direction " << s.dir;
    }
}

TEST(OutputStage, IncsToIncsConvertsThroughUcs4) {
    Conv c(&toy2_desc, &toy2_out_desc);
    const inc_t source[] = {'I', 'L', '-', 0xB0A1};
    inc_t target[4] = {};
    // The 99 shows that the length is purely a result: the call overwrites it with 16, the bytes
    // of four codes.
    uint32_t target_length = 99;
    incs_to_incs(&c.st, target, &target_length, source, 16);
    EXPECT_EQ(target_length, 16u);
    EXPECT_EQ(target[0], 'I');
    EXPECT_EQ(target[2], '-');
    EXPECT_EQ(target[3], 0xB0A1u);

    inc_t untouched[1] = {0x5555};
    // 3 bytes are less than one code, so the length becomes 0 and the target is not touched.
    incs_to_incs(&c.st, untouched, &target_length, source, 3);
    EXPECT_EQ(target_length, 0u);
    EXPECT_EQ(untouched[0], 0x5555u);
}

TEST(OutputStage, IncsToIncsUsesTheDirectConverterWhenSet) {
    Conv c(&toy1_desc, &toy2_desc);
    c.st.inc_to_inc = toy_inc_to_inc;
    const inc_t source[] = {'a', 'b'};
    inc_t target[2] = {};
    uint32_t target_length = 0;
    incs_to_incs(&c.st, target, &target_length, source, 8);
    EXPECT_EQ(target_length, 8u);
    // The capital A is the mark of the direct converter, since the source held a small a.
    EXPECT_EQ(target[0], 'A');
    EXPECT_EQ(target[1], 'b');
}

} // namespace

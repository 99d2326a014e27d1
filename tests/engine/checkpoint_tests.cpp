// The order in which the engine calls the encodings' checkpoint operations, the closing bytes at
// a flush and the reset of the private data, seen through a toy that logs every call.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"
#include "tests/engine/toy_encodings.h"

namespace {

// Allocates with calloc because the Conv that receives the log releases it with std::free. The
// name must fit the side array with its terminator.
ToyLog *new_log(const char *side) {
    ToyLog *log = static_cast<ToyLog *>(std::calloc(1, sizeof(ToyLog)));
    std::strcpy(log->side, side);
    return log;
}

// Both sides logged; the toys' characters are single bytes with identity mappings.
class Checkpoints : public ::testing::Test {
  protected:
    // The logs go in before the first engine call, so the events carry src and dst from the start.
    // toy_events is shared by all tests and has to be emptied for each one.
    void SetUp() override {
        c.st.from_enc_udata = new_log("src");
        c.st.to_enc_udata = new_log("dst");
        toy_events.clear();
    }
    // Owns both logs once SetUp has stored them, and frees them when the fixture is destroyed.
    Conv c{&toy_logged_desc, &toy_logged_out_desc};
};

// A followed by B becomes Z, so an A at the end of the input has to wait for what follows.
const comp_entry ZED_TABLE[] = {{{'A', 'B'}, 2, 'Z'}};

// One conversion call and the log it must leave. Each event ends with a space, the last one
// included, so the strings compare exactly.
struct CheckpointCase {
    const char *name;
    uint32_t flags;
    bool table;
    std::string in;
    uint32_t room;
    std::string events;
};

// A save comes before each step that may have to be undone, and a restore follows only on failure.
// When the five bytes of room cannot take the hex form of FF, the target is restored before the
// source, the reverse of the saving order.
TEST_F(Checkpoints, ConversionCallOrder) {
    const CheckpointCase cases[] = {
        {"two characters", 0, false, "ab", 8, "src.save dst.save src.save dst.save "},
        {"illegal input ends the call", 0, false, "a\xFF", 8,
         "src.save dst.save src.save src.restore "},
        {"room used up, no error to undo", 0, false, "ab", 1, "src.save dst.save "},
        {"output that does not fit", ILLEGAL_TO_HEX, false, "\xFF", 5,
         "src.save dst.save dst.restore src.restore "},
        {"hex restore gives up a candidate", ILLEGAL_FROM_HEX, false, "x", 8,
         "src.save src.restore dst.save "},
        {"compose codes wait at the end", 0, true, "A", 8, "src.save src.save "},
        {"compose sequence completes", 0, true, "AB", 8, "src.save dst.save "},
    };
    for (const CheckpointCase &k : cases) {
        toy_events.clear();
        c.st.flags = k.flags;
        // All cases share one Conv, so a case without a table must remove the one set before.
        c.set_table(k.table ? ZED_TABLE : nullptr, k.table ? 1 : 0, COMP_DIR_COMPOSE);
        // Drops a code still held from an earlier case. The A left waiting by one compose case
        // would otherwise stand in front of the AB of the next.
        c.st.comp_buf_len = 0;
        c.convert(k.in, k.room);
        EXPECT_EQ(toy_events, k.events) << k.name;
    }
}

// The reset comes last, after the two closing bytes are out, so a flush that fails before that
// point leaves the private data as it was.
TEST_F(Checkpoints, FlushRestoresSourceWritesClosingBytesThenResetsBoth) {
    EngineCall f = c.flush(8);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(f.out, "\x1B\x28");
    EXPECT_EQ(toy_events, "src.restore dst.close src.init dst.init ");
}

// Without an output buffer there is nowhere to put closing bytes, so neither the source restore
// nor the target close is called.
TEST_F(Checkpoints, ResetWithoutOutputOnlyResetsBoth) {
    EngineCall f = c.reset();
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(toy_events, "src.init dst.init ");
}

// One byte of room cannot take the two closing bytes. No init event may appear, since the caller
// must be able to flush again with more room.
TEST_F(Checkpoints, ClosingBytesWithoutRoomFailTheFlushWithoutReset) {
    EngineCall f = c.flush(1);
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(f.err, E2BIG);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(toy_events, "src.restore dst.close ");
}

TEST_F(Checkpoints, PendingCodesGoOutBeforeTheClosingBytes) {
    c.st.flags = ILLEGAL_FROM_HEX;
    // All three characters are consumed but held, as they may begin a hex form. The flush then
    // needs exactly 3 + 2 = 5 bytes.
    ASSERT_EQ(c.convert("IL-", 8).consumed, 3u);
    toy_events.clear();
    EngineCall f = c.flush(5);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(f.out, "IL-\x1B\x28");
    EXPECT_EQ(toy_events, "src.restore dst.save dst.close src.init dst.init ");
}

TEST_F(Checkpoints, PendingCodesWrittenStayWrittenWhenTheClosingBytesDoNotFit) {
    c.st.flags = ILLEGAL_FROM_HEX;
    ASSERT_EQ(c.convert("IL-", 8).consumed, 3u);
    toy_events.clear();
    // Four bytes take the three held codes and leave one, too few for the closing pair.
    EngineCall f = c.flush(4);
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(f.err, E2BIG);
    EXPECT_EQ(f.out, "IL-");
    // The held codes must be gone from the buffer, or the repeated flush would write them twice.
    EXPECT_EQ(c.st.hex_buf_len, 0);
    EXPECT_EQ(toy_events, "src.restore dst.save dst.close ");

    toy_events.clear();
    // Two bytes are enough only because IL- is not sent again.
    EngineCall again = c.flush(2);
    EXPECT_EQ(again.ret, 0u);
    EXPECT_EQ(again.out, "\x1B\x28");
    EXPECT_EQ(toy_events, "src.restore dst.close src.init dst.init ");
}

// Conv starts with null private data, so the source's init has to allocate it, which the log shows
// as new.init. The destructor of Conv frees the result.
TEST(CheckpointsInit, ResetCreatesMissingPrivateData) {
    Conv c(&toy_logged_desc, &toy1_desc);
    toy_events.clear();
    c.reset();
    ASSERT_NE(c.st.from_enc_udata, nullptr);
    EXPECT_EQ(toy_events, "new.init ");
}

} // namespace

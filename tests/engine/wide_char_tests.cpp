// The wide-character slots: input read with read_wchar, output written with output_wchar.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"
#include "tests/engine/toy_encodings.h"

namespace {

TEST(WideCharacters, InputIsReadWithTheWideReader) {
    Conv c(&toy1_wide_desc, &toy1_desc);
    c.st.from_wchar = 1;
    EngineCall r = c.convert(wide({'a', 'b'}), 8);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "ab");
    EXPECT_EQ(r.consumed, 8u);

    // The bytes "bc" are only 2 of the 4 that a character needs, so toy1_read_wide answers EINVAL
    // and consumed stops at 4, before the fragment.
    EngineCall part = c.convert(wide({'a'}) + "bc", 8);
    EXPECT_EQ(part.err, EINVAL);
    EXPECT_EQ(part.out, "a");
    EXPECT_EQ(part.consumed, 4u);
}

TEST(WideCharacters, OutputIsWrittenWithTheWideWriter) {
    Conv c(&toy1_desc, &toy1_wide_desc);
    c.st.to_wchar = 1;
    EngineCall r = c.convert("ab", 8);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, wide({'a', 'b'}));

    // The code for 'a' fills 4 of the 7 bytes, and the 3 left cannot hold another, so the writer
    // reports E2BIG and 'b' stays unconsumed.
    EngineCall short_room = c.convert("ab", 7);
    EXPECT_EQ(short_room.err, E2BIG);
    EXPECT_EQ(short_room.out, wide({'a'}));
    EXPECT_EQ(short_room.consumed, 1u);
}

TEST(WideCharacters, HexRestoreAndCompositionReadWideCharacters) {
    Conv hex(&toy1_wide_desc, &toy1_desc, ILLEGAL_FROM_HEX);
    hex.st.from_wchar = 1;
    // Six characters of 4 bytes make the 24 consumed bytes, which come out as one byte.
    EngineCall restored = hex.convert(wide({'I', 'L', '-', '-', 'C', '9'}), 8);
    EXPECT_EQ(restored.ret, 0u);
    EXPECT_EQ(restored.out, "\xC9");
    EXPECT_EQ(restored.consumed, 24u);

    static const comp_entry table[] = {{{'A', 'B'}, 2, 'Z'}};
    Conv comp(&toy1_wide_desc, &toy1_desc);
    comp.st.from_wchar = 1;
    comp.set_table(table, 1, COMP_DIR_COMPOSE);
    // A and B join into Z over 8 bytes, and C brings the total to 12.
    EngineCall composed = comp.convert(wide({'A', 'B', 'C'}), 8);
    EXPECT_EQ(composed.ret, 0u);
    EXPECT_EQ(composed.out, "ZC");
    EXPECT_EQ(composed.consumed, 12u);
}

} // namespace

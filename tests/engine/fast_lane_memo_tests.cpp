// The lane's memo on a toy pair: what one conversion learns, another conversion of the same pair
// replays without calling the encodings, and only that pair's conversions see it.
#include <gtest/gtest.h>

#include <string>

#include "engine_harness.h"
#include "generic_iconv/fast_lane_memo.h"
#include "tests/engine/toy_encodings.h"

namespace {

int reads = 0;

int32_t counted_read(iconv_state *st, const unsigned char *in, uint32_t left, inc_t *code) {
    ++reads;
    return toy2_desc.read_char(st, in, left, code);
}

// toy2 with its reads counted, under a descriptor of its own.
const encoding_desc &counted_toy2() {
    static const encoding_desc desc = [] {
        encoding_desc d = toy2_desc;
        d.read_char = counted_read;
        return d;
    }();
    return desc;
}

// ASCII and toy2 pairs (0x81..0xFF, 0x40..0xFF), a NUL among them.
std::string toy2_text() {
    std::string s = "plain ASCII, then pairs: ";
    for (uint32_t lead = 0x81; lead < 0x100; lead += 7)
        for (uint32_t trail = 0x40; trail < 0x100; trail += 13) {
            s += static_cast<char>(lead);
            s += static_cast<char>(trail);
        }
    s += std::string("\0 end", 5);
    return s;
}

TEST(FastLaneMemo, AnotherConversionOfThePairReplaysWhatOneLearnt) {
    const std::string text = toy2_text();
    std::string first_out;
    {
        Conv learner(&counted_toy2(), &toy2_out_desc);
        reads = 0;
        const CallResult r = learner.convert(text, 1 << 16);
        ASSERT_EQ(r.ret, 0u);
        ASSERT_EQ(r.consumed, text.size());
        EXPECT_GE(reads, 1);
        first_out = r.out;
    }
    // A new conversion, in small calls and in one, reads nothing: every character is known.
    for (uint32_t room : {1u << 16, 7u, 4u, 3u}) {
        Conv replayer(&counted_toy2(), &toy2_out_desc);
        reads = 0;
        std::string out;
        std::string_view rest = text;
        while (!rest.empty()) {
            const CallResult r = replayer.convert(rest, room);
            ASSERT_TRUE(r.ret == 0 || r.err == E2BIG) << room;
            ASSERT_GT(r.consumed, 0u) << room;
            out += r.out;
            rest.remove_prefix(r.consumed);
        }
        EXPECT_EQ(out, first_out) << room;
        EXPECT_EQ(reads, 0) << "room " << room;
    }

    // What is learnt is what the operations wrote, under the pair's own key.
    Conv probe(&counted_toy2(), &toy2_out_desc);
    lane_memo *memo = lane_memo_for(&probe.st);
    ASSERT_NE(memo, nullptr);
    const memo_entry e = memo_load(memo->pair[0x81 << 8 | 0x40]);
    EXPECT_EQ(memo_out_len(e), 2u); // toy2 writes 0x8140 as the two bytes 81 40
    EXPECT_EQ(e & 0xFFFF, 0x4081u);
    EXPECT_TRUE(memo_is_nul(memo_load(memo->single[0])));
    Conv other_pair(&toy2_desc, &toy2_out_desc);
    EXPECT_NE(lane_memo_for(&other_pair.st), memo);
}

// The one-shot rules for NUL hold when the NUL is replayed from the memo.
TEST(FastLaneMemo, LearntNulFollowsEachCallsRules) {
    const std::string text("ab\0cd", 5);
    Conv plain(&counted_toy2(), &toy2_out_desc);
    EXPECT_EQ(plain.convert(text, 16).out, text);
    Conv dropping(&counted_toy2(), &toy2_out_desc, NUL_IGNORE);
    dropping.st.via_iconvstr = 1;
    const CallResult d = dropping.convert(text, 16);
    EXPECT_EQ(d.out, "abcd");
    EXPECT_EQ(d.consumed, 5u);
    Conv stopping(&counted_toy2(), &toy2_out_desc);
    stopping.st.via_iconvstr = 1;
    const CallResult s = stopping.convert(text, 16);
    EXPECT_EQ(s.ret, 0u);
    EXPECT_EQ(s.out, "ab");
    EXPECT_EQ(s.consumed, 2u);
}

} // namespace

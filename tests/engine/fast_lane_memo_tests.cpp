// The lane's memo on a toy pair: what one conversion learns, another conversion of the same pair
// replays without calling the encodings, and only that pair's conversions see it.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "generic_iconv/fast_lane_memo.h"
#include "encodings/UTF-8.h"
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

int utf8_reads = 0; // of characters other than those of four bytes

int32_t counted_utf8_read(iconv_state *st, const unsigned char *in, uint32_t left, inc_t *code) {
    if (in[0] < 0xF0) ++utf8_reads;
    return utf8_desc.read_char(st, in, left, code);
}

// UTF-8 to UTF-8 through two descriptors, the source's reads counted: a source with private data
// and characters of up to four bytes.
const encoding_desc &counted_utf8() {
    static const encoding_desc desc = [] {
        encoding_desc d = utf8_desc;
        d.read_char = counted_utf8_read;
        return d;
    }();
    return desc;
}
const encoding_desc &utf8_target() {
    static const encoding_desc desc = utf8_desc;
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

// Converts text in calls with room bytes of output each, as a caller that empties its buffer
// after every call; every call must move on.
std::string convert_in_rooms(Conv &conv, std::string_view text, uint32_t room) {
    std::string out;
    while (!text.empty()) {
        const EngineCall r = conv.convert(text, room);
        if (!(r.ret == 0 || r.err == E2BIG) || r.consumed == 0) {
            ADD_FAILURE() << "stuck with room " << room << ", errno " << r.err;
            break;
        }
        out += r.out;
        text.remove_prefix(r.consumed);
    }
    return out;
}

TEST(FastLaneMemo, AnotherConversionOfThePairReplaysWhatOneLearnt) {
    const std::string text = toy2_text();
    std::string first_out;
    {
        Conv learner(&counted_toy2(), &toy2_out_desc);
        reads = 0;
        const EngineCall r = learner.convert(text, 1 << 16);
        ASSERT_EQ(r.ret, 0u);
        ASSERT_EQ(r.consumed, text.size());
        EXPECT_GE(reads, 1);
        first_out = r.out;
    }
    // A new conversion, in small calls and in one, reads nothing: every character is known.
    for (uint32_t room : {1u << 16, 7u, 4u, 3u}) {
        Conv replayer(&counted_toy2(), &toy2_out_desc);
        reads = 0;
        EXPECT_EQ(convert_in_rooms(replayer, text, room), first_out) << room;
        EXPECT_EQ(reads, 0) << "room " << room;
    }

    // What is learnt is what the operations wrote, under the pair's own key.
    Conv probe(&counted_toy2(), &toy2_out_desc);
    LaneMemo *memo = lane_memo_for(&probe.st);
    ASSERT_NE(memo, nullptr);
    const MemoEntry e = memo_load(memo->pair[0x81 << 8 | 0x40]);
    EXPECT_EQ(memo_out_len(e), 2u); // toy2 writes 0x8140 as the two bytes 81 40
    EXPECT_EQ(e & 0xFFFF, 0x4081u);
    EXPECT_TRUE(memo_is_nul(memo_load(memo->single[0])));
    Conv other_pair(&toy2_desc, &toy2_out_desc);
    EXPECT_NE(lane_memo_for(&other_pair.st), memo);
}

// Characters of three bytes are learnt too; those of four are converted every time.
TEST(FastLaneMemo, ThreeByteCharactersAreReplayedToo) {
    const std::string text = "Hangul \xEA\xB0\x80\xED\x9E\xA3, Latin \xC3\xA9, emoji "
                             "\xF0\x9F\x98\x80, \xEA\xB0\x80 again";
    auto convert = [&text](uint32_t room) {
        iconv_state st{};
        st.from_enc = &counted_utf8();
        st.to_enc = &utf8_target();
        EXPECT_EQ(_generic_iconv_open(&st), 1);
        std::string out;
        std::string_view rest = text;
        std::vector<char> buf(room);
        while (!rest.empty()) {
            char *ip = const_cast<char *>(rest.data());
            uint32_t il = static_cast<uint32_t>(rest.size());
            char *op = buf.data();
            uint32_t ol = room;
            const uint32_t r = _generic_iconv(&st, &ip, &il, &op, &ol);
            EXPECT_TRUE(r == 0 || errno == E2BIG);
            out.append(buf.data(), op);
            rest.remove_prefix(rest.size() - il);
        }
        _generic_iconv_close(&st);
        return out;
    };
    EXPECT_EQ(convert(256), text);
    for (uint32_t room : {256u, 5u, 4u}) { // the emoji needs four
        utf8_reads = 0;
        EXPECT_EQ(convert(room), text) << room;
        EXPECT_EQ(utf8_reads, 0) << "only the four-byte character is read, room " << room;
    }
}

// Six characters of three bytes that share one set of four places (their last two bytes are
// alike) take each other's places as they come; every one still converts to itself, in any room.
TEST(FastLaneMemo, CharactersBeyondTheirSetsPlacesConvertAlike) {
    const char *const same_set[] = {"\xEA\xB0\x80", "\xEB\xB0\x80", "\xEC\xB0\x80",
                                    "\xE4\xB0\x80", "\xE5\xB0\x80", "\xE6\xB0\x80"};
    std::string text;
    for (size_t round = 0; round < 40; ++round)
        for (size_t i = 0; i < std::size(same_set); ++i)
            text += same_set[(i * (round % 5 + 1) + round) % std::size(same_set)];
    for (uint32_t room : {1u << 16, 7u, 4u, 3u}) {
        Conv conv(&counted_utf8(), &utf8_target());
        ASSERT_EQ(_generic_iconv_open(&conv.st), 1);
        EXPECT_EQ(convert_in_rooms(conv, text, room), text) << "room " << room;
    }
}

void no_checkpoint(void *) {}

// UTF-8 with every kind of sequence the reader treats apart: forms of one to six bytes, stray
// continuation bytes, cut and broken sequences, overlong forms, NUL.
std::string mixed_utf8(std::mt19937 &rng, size_t size) {
    static const char *const pieces[] = {"a",
                                         " ",
                                         "\xC3\xA9",
                                         "\xEA\xB0\x80",
                                         "\xED\x9E\xA3",
                                         "\xE4\xB8\x80",
                                         "\xF0\x9F\x98\x80",
                                         "\xF8\x88\x80\x80\x80",
                                         "\x80",
                                         "\xE3\x41",
                                         "\xE3\x81\x41",
                                         "\xC0\x80",
                                         "\xE0\x80\x80",
                                         "\xEF\xBF\xBE",
                                         "\xFE"};
    std::string s;
    while (s.size() < size) {
        const uint32_t pick = static_cast<uint32_t>(rng() % (std::size(pieces) + 2));
        if (pick < std::size(pieces))
            s += pieces[pick];
        else
            s += std::string(1, static_cast<char>(pick == std::size(pieces) ? 0 : rng() % 256));
    }
    return s;
}

// A UTF-8 source goes through the lane with its memo; a copy of it with a checkpoint operation
// takes the general path. Both must give the same, in whole calls and in small ones.
TEST(FastLaneMemo, Utf8SourceGivesWhatTheGeneralPathGives) {
    static const encoding_desc general = [] {
        encoding_desc d = utf8_desc;
        d.save_state = no_checkpoint;
        return d;
    }();
    std::mt19937 rng(13);
    for (int round = 0; round < 4; ++round) {
        const std::string in = mixed_utf8(rng, 20000);
        for (uint32_t flags : {0u, ILLEGAL_DROP, INVALID_REPLACE, ILLEGAL_TO_HEX}) {
            for (uint32_t room : {1u << 20, 4097u, 7u}) {
                Conv fast(&utf8_desc, &utf8_target(), flags);
                Conv slow(&general, &utf8_target(), flags);
                ASSERT_EQ(_generic_iconv_open(&fast.st), 1);
                ASSERT_EQ(_generic_iconv_open(&slow.st), 1);
                const EngineCall a = fast.convert(in, room);
                const EngineCall b = slow.convert(in, room);
                SCOPED_TRACE(testing::Message()
                             << "round " << round << " flags " << flags << " room " << room);
                EXPECT_EQ(a.ret, b.ret);
                EXPECT_EQ(a.err, b.err);
                EXPECT_EQ(a.consumed, b.consumed);
                EXPECT_TRUE(a.room == b.room) << "the rooms differ, canary included";
            }
        }
    }
}

// The one-shot rules for NUL hold when the NUL is replayed from the memo.
TEST(FastLaneMemo, LearntNulFollowsEachCallsRules) {
    const std::string text("ab\0cd", 5);
    Conv plain(&counted_toy2(), &toy2_out_desc);
    EXPECT_EQ(plain.convert(text, 16).out, text);
    Conv dropping(&counted_toy2(), &toy2_out_desc, NUL_IGNORE);
    dropping.st.via_iconvstr = 1;
    const EngineCall d = dropping.convert(text, 16);
    EXPECT_EQ(d.out, "abcd");
    EXPECT_EQ(d.consumed, 5u);
    Conv stopping(&counted_toy2(), &toy2_out_desc);
    stopping.st.via_iconvstr = 1;
    const EngineCall s = stopping.convert(text, 16);
    EXPECT_EQ(s.ret, 0u);
    EXPECT_EQ(s.out, "ab");
    EXPECT_EQ(s.consumed, 2u);
}

} // namespace

// The loop's fast lane against the general path: the same conversion with a source descriptor
// that has a (do-nothing) save_state, which keeps the lane out, must give identical results.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "engine_harness.h"

namespace {

void no_checkpoint(void *) {}

const encoding_desc &general_path_cp949() {
    static const encoding_desc desc = [] {
        encoding_desc d = cp949_desc;
        d.save_state = no_checkpoint;
        return d;
    }();
    return desc;
}

// Large enough for the lane to learn the ASCII range and use its cache, with every kind of
// character the lane must hand back: NUL, illegal pairs, pairs without a mapping, a cut pair.
std::string mixed_cp949(std::mt19937 &rng, size_t size) {
    std::string s;
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    while (s.size() < size) {
        switch (pick(12)) {
        case 0:
        case 1:
        case 2:
            s += static_cast<char>(0x20 + pick(0x5F));
            break;
        case 3:
        case 4:
        case 5:
            s += static_cast<char>(0xB0 + pick(0x17)); // KS X 1001 Hangul
            s += static_cast<char>(0xA1 + pick(0x5E));
            break;
        case 6:
        case 7:
            s += static_cast<char>(0x81 + pick(0x20)); // extended Hangul
            s += static_cast<char>(0x81 + pick(0x7E));
            break;
        case 8:
            s += static_cast<char>(0xC9 + (pick(2) ? 0x35 : 0)); // user-defined rows
            s += static_cast<char>(0xA1 + pick(0x5E));
            break;
        case 9:
            s += pick(2) ? std::string("\xA2\xE6", 2) : std::string("\x81\x0A", 2);
            break;
        case 10:
            s += static_cast<char>(pick(0x80)); // any ASCII, NUL included
            break;
        default:
            s += static_cast<char>(0x80 + pick(0x80)); // any pair, valid or not
            s += static_cast<char>(pick(0x100));
            break;
        }
    }
    return s;
}

TEST(FastLane, GivesWhatTheGeneralPathGives) {
    std::mt19937 rng(949);
    const uint32_t flag_sets[] = {0, ILLEGAL_DROP, INVALID_REPLACE, ILLEGAL_TO_HEX,
                                  ILLEGAL_DROP | NUL_IGNORE};
    for (int round = 0; round < 6; ++round) {
        std::string in = mixed_cp949(rng, 70000);
        if (round % 2) in += '\xB0'; // a pair cut by the end of the input
        for (uint32_t flags : flag_sets) {
            for (int32_t one_shot = 0; one_shot < 2; ++one_shot) {
                for (uint32_t room : {1u << 20, 40000u, 4097u, 100u}) {
                    Conv fast(&cp949_desc, &utf8_desc, flags);
                    Conv general(&general_path_cp949(), &utf8_desc, flags);
                    fast.st.via_iconvstr = general.st.via_iconvstr = one_shot;
                    const EngineCall a = fast.convert(in, room);
                    const EngineCall b = general.convert(in, room);
                    SCOPED_TRACE(testing::Message()
                                 << "round " << round << " flags " << flags << " one-shot "
                                 << one_shot << " room " << room);
                    EXPECT_EQ(a.ret, b.ret);
                    EXPECT_EQ(a.err, b.err);
                    EXPECT_EQ(a.consumed, b.consumed);
                    EXPECT_EQ(a.out_left, b.out_left);
                    EXPECT_TRUE(a.room == b.room) << "the rooms differ, canary included";
                }
            }
        }
    }
}

// Text whose pairs all agree on their length with their first byte, and text where many
// characters share cache slots, both converted in calls large enough for the cache.
TEST(FastLane, CacheReplaysOnlyWhatItSaw) {
    std::string in;
    for (uint32_t lead = 0x81; lead <= 0xFD; ++lead)
        for (uint32_t trail = 0x41; trail <= 0xFE; ++trail) {
            in += static_cast<char>(lead);
            in += static_cast<char>(trail);
            in += static_cast<char>(0x41 + trail % 26);
        }
    in += in; // every character a second time, now from the cache
    for (uint32_t flags : {0u, ILLEGAL_TO_HEX}) {
        Conv fast(&cp949_desc, &utf8_desc, flags);
        Conv general(&general_path_cp949(), &utf8_desc, flags);
        const EngineCall a = fast.convert(in, 1u << 22);
        const EngineCall b = general.convert(in, 1u << 22);
        EXPECT_EQ(a.ret, b.ret);
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(a.consumed, b.consumed);
        EXPECT_TRUE(a.room == b.room) << "the rooms differ, canary included";
    }
}

// Replays of characters shorter than the widest cached output, up to the very end of the input
// or of the room: nothing past the reported end may change.
TEST(FastLane, ReplayWritesOnlyTheCharactersBytes) {
    // U+00B7 (two UTF-8 bytes) and U+AC00 (three), 5000 times over, ending in either.
    const std::string pieces[] = {"\xA1\xA4", "\xB0\xA1"};
    for (const std::string &last : pieces) {
        std::string in;
        for (int i = 0; i < 5000; ++i)
            in += pieces[i % 2];
        in += last;
        const uint32_t whole = 5000 / 2 * 5 + static_cast<uint32_t>(last == pieces[0] ? 2 : 3);
        for (uint32_t room : {whole + 4096, whole + 3, whole + 1, whole, whole - 1, whole - 2}) {
            Conv fast(&cp949_desc, &utf8_desc);
            Conv general(&general_path_cp949(), &utf8_desc);
            const EngineCall a = fast.convert(in, room);
            const EngineCall b = general.convert(in, room);
            SCOPED_TRACE(testing::Message() << "room " << room << " of " << whole);
            EXPECT_EQ(a.err, b.err);
            EXPECT_EQ(a.consumed, b.consumed);
            EXPECT_EQ(a.out.size(), room >= whole ? whole : b.out.size());
            EXPECT_TRUE(a.room == b.room) << "the rooms differ, canary included";
        }
    }
}

} // namespace

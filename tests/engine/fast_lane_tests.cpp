// The fast lane against the general path, for the pair that the test binary is linked with: the
// general path is taken by copies of the pair's descriptors, which the lane does not know. Every
// input that the lane's table covers is converted alone, before each kind of next byte and after
// a character or a run of them, in rooms that cut it and its neighbours, under the flags words
// that keep the lane on: both paths must give the same result, errno, input consumed and output
// room.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encodings/MS-CP949.h"
#include "encodings/UTF-8.h"
#include "engine_harness.h"
#include "generic_iconv/fast_lane.h"

using namespace std::string_literals;

namespace {

bool source_is_cp949() {
    return pair_fast_lane.from == &cp949_desc;
}

// The pair's descriptors as the lane does not know them: the same slots at other addresses.
const encoding_desc &off_lane_from() {
    static const encoding_desc d = *pair_fast_lane.from;
    return d;
}
const encoding_desc &off_lane_to() {
    static const encoding_desc d = *pair_fast_lane.to;
    return d;
}

// Text before an input, so that the lane meets it in the middle of its buffers: after a run of
// Hangul, and after a run of ASCII.
std::vector<std::string> lead_ins() {
    const std::string hangul = source_is_cp949() ? "\xB0\xA1" : "\xEA\xB0\x80";
    std::string syllables;
    for (int i = 0; i < 8; ++i)
        syllables += hangul;
    return {""s, "A"s, syllables, "abcdefghijklmnopqrstuvwx"s};
}

// Every input that the lane's table holds an entry for: for CP949 every byte and every pair led
// by a byte of 0x80 or more; for UTF-8 the form of every value of the BMP.
std::vector<std::string> covered_inputs() {
    std::vector<std::string> inputs;
    if (source_is_cp949()) {
        for (uint32_t b = 0; b < 0x100; ++b)
            inputs.emplace_back(1, static_cast<char>(b));
        for (uint32_t lead = 0x80; lead < 0x100; ++lead)
            for (uint32_t trail = 0; trail < 0x100; ++trail)
                inputs.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    } else {
        for (uint32_t value = 0; value < 0x10000; ++value) {
            const Utf8Form f = utf8_form(value);
            inputs.emplace_back(reinterpret_cast<const char *>(f.bytes), f.len);
        }
    }
    return inputs;
}

// Text of a given length at least around an input, so that the lane meets it inside a block of
// input that it takes at once: characters of both kinds mixed irregularly, as Korean text mixes
// them, or a run of syllables, which repeats in a cycle.
std::string block_text(bool mixed, size_t len) {
    const std::string hangul = source_is_cp949() ? "\xB1\xDB" : "\xEA\xB8\x80";
    const std::string pieces[] = {hangul, "a", hangul + hangul, " ", "bc", hangul, ".", hangul};
    std::string s;
    for (size_t i = 0; s.size() < len; ++i)
        s += mixed ? pieces[i % std::size(pieces)] : hangul;
    return s;
}

// One byte of each kind that may follow a character, in the source encoding: nothing, ASCII, NUL,
// bytes that begin nothing or continue something, a whole Hangul syllable, and the start of one
// cut by the end of the input.
std::vector<std::string> next_kinds() {
    const std::string hangul = source_is_cp949() ? "\xB0\xA1" : "\xEA\xB0\x80";
    const std::string cut = hangul.substr(0, hangul.size() - 1);
    return {""s, "A"s, "\0"s, "\x80"s, "\xA1"s, "\xFF"s, hangul, cut};
}

// The flags words that keep the lane on: every set of the bits that do not restore hex forms,
// and in a one-shot conversion or not.
struct LaneSetup {
    uint32_t flags;
    bool one_shot;
};

std::vector<LaneSetup> lane_setups() {
    constexpr uint32_t BITS[] = {NUL_IGNORE,  INVALID_REPLACE, ILLEGAL_DROP,   ILLEGAL_TO_HEX,
                                 NON_ID_DROP, NON_ID_TO_HEX,   NON_ID_TRANSLIT};
    std::vector<LaneSetup> setups;
    for (uint32_t set = 0; set < 1u << std::size(BITS); ++set)
        for (bool one_shot : {false, true}) {
            uint32_t flags = 0;
            for (size_t i = 0; i < std::size(BITS); ++i)
                if (set >> i & 1) flags |= BITS[i];
            setups.push_back({flags, one_shot});
        }
    return setups;
}

// One call, with room bytes of room inside a filled buffer: what it returned and left.
struct Outcome {
    uint32_t ret;
    int err;
    uint32_t consumed;
    uint32_t out_left;
    std::array<unsigned char, 432> buf; // the room and what lies past it

    bool operator==(const Outcome &) const = default;
};

Outcome convert(const encoding_desc *from, const encoding_desc *to, const LaneSetup &s,
                std::string_view in, uint32_t room) {
    iconv_state st{};
    st.from_enc = from;
    st.to_enc = to;
    st.flags = s.flags;
    st.via_iconvstr = s.one_shot;
    Outcome o{};
    o.buf.fill(0xA5);
    char *ip = const_cast<char *>(in.data());
    auto il = static_cast<uint32_t>(in.size());
    char *op = reinterpret_cast<char *>(o.buf.data());
    o.out_left = room;
    errno = ERRNO_SENTINEL;
    o.ret = _generic_iconv(&st, &ip, &il, &op, &o.out_left);
    o.err = errno;
    o.consumed = static_cast<uint32_t>(in.size()) - il;
    return o;
}

std::string hex(std::string_view s) {
    std::string h;
    for (unsigned char c : s) {
        static const char digits[] = "0123456789ABCDEF";
        h += digits[c >> 4];
        h += digits[c & 15];
        h += ' ';
    }
    return h;
}

// Compares the two paths on one input under one setup, in rooms that cut it; false (with a
// failure reported) when they differ.
bool same_on_both_paths(std::string_view in, const LaneSetup &s) {
    constexpr uint32_t AMPLE = 400;
    const Outcome whole = convert(&off_lane_from(), &off_lane_to(), s, in, AMPLE);
    const uint32_t written = AMPLE - whole.out_left;
    for (uint32_t room : {AMPLE, written, written - 1, written / 2}) {
        if (room == 0 || room > AMPLE) continue;
        const Outcome general = convert(&off_lane_from(), &off_lane_to(), s, in, room);
        const Outcome lane = convert(pair_fast_lane.from, pair_fast_lane.to, s, in, room);
        if (lane == general) continue;
        ADD_FAILURE() << "input " << hex(in) << "flags 0x" << std::hex << s.flags << std::dec
                      << " one-shot " << s.one_shot << " room " << room << ": lane ret " << lane.ret
                      << " errno " << lane.err << " consumed " << lane.consumed << " room left "
                      << lane.out_left << ", general ret " << general.ret << " errno "
                      << general.err << " consumed " << general.consumed << " room left "
                      << general.out_left
                      << (lane.buf == general.buf ? "" : ", the output bytes differ");
        return false;
    }
    return true;
}

TEST(FastLane, EveryCoveredInputGivesWhatTheGeneralPathGives) {
    const std::vector<std::string> inputs = covered_inputs();
    const std::vector<std::string> kinds = next_kinds();
    const std::vector<std::string> befores = lead_ins();
    const std::vector<LaneSetup> setups = lane_setups();
    // The four setups that the lane itself reads (a NUL's fate) for every input alone; the
    // others, which only the general path reads, in turn. After a run of characters, where the
    // lane meets the input far from the ends, what matters follows it (nothing, ASCII, NUL, a
    // Hangul syllable, a cut one), under one setup of each kind in turn.
    const LaneSetup nul_setups[] = {{0, false}, {NUL_IGNORE, false}, {0, true}, {NUL_IGNORE, true}};
    const std::string after_runs[] = {""s, "A"s, "\0"s, kinds[kinds.size() - 2], kinds.back()};
    size_t turn = 0;
    int failures = 0;
    auto check = [&](const std::string &in, const LaneSetup &s) {
        failures += !same_on_both_paths(in, s);
        return failures < 10;
    };
    for (const std::string &x : inputs) {
        for (const std::string &next : kinds) {
            for (const LaneSetup &s : nul_setups)
                ASSERT_TRUE(check(x + next, s)) << "stopping after ten differences";
            ASSERT_TRUE(check(x + next, setups[turn++ % setups.size()]));
        }
        for (size_t b = 1; b < befores.size(); ++b)
            for (const std::string &next : after_runs) {
                const std::string in = befores[b] + x + next;
                ASSERT_TRUE(check(in, nul_setups[turn % std::size(nul_setups)]));
                ASSERT_TRUE(check(in, setups[turn++ % setups.size()]));
            }
        // Inside a block, with text before and after it, each kind of next byte in turn (the lane
        // takes blocks from CP949).
        for (const bool mixed : {true, false}) {
            if (!source_is_cp949()) continue;
            const std::string in = block_text(mixed, 40) + x +
                                   after_runs[turn % std::size(after_runs)] + block_text(mixed, 90);
            ASSERT_TRUE(check(in, nul_setups[turn++ % std::size(nul_setups)]));
        }
    }
    EXPECT_GE(turn, setups.size());
}

// Long text of every kind of character, with errors and NULs among them, converted in one call
// and in small calls, under each setup: a run of known characters, the wide stores among them,
// must end where the general path ends.
std::string mixed_text(std::mt19937 &rng, size_t size) {
    const std::vector<std::string> inputs = covered_inputs();
    std::string s;
    while (s.size() < size) {
        const uint32_t pick = static_cast<uint32_t>(rng() % 8);
        if (pick < 3)
            s += static_cast<char>(0x20 + rng() % 0x5F); // ASCII text
        else if (pick < 7)
            s += inputs[rng() % inputs.size()];
        else
            s += static_cast<char>(rng() % 256);
    }
    return s;
}

TEST(FastLane, MixedTextGivesWhatTheGeneralPathGives) {
    std::mt19937 rng(949);
    std::vector<uint32_t> flag_words; // the streaming driver makes plain calls, not one-shot ones
    for (const LaneSetup &s : lane_setups())
        if (!s.one_shot) flag_words.push_back(s.flags);
    for (uint32_t round = 0; round < 8; ++round) {
        const std::string in = mixed_text(rng, 8000);
        std::vector<size_t> cuts;
        for (size_t at = 997; at < in.size(); at += 997)
            cuts.push_back(at);
        for (size_t i = round; i < flag_words.size(); i += 8) {
            const ConvSetup lane{pair_fast_lane.from, pair_fast_lane.to, flag_words[i]};
            const ConvSetup general{&off_lane_from(), &off_lane_to(), flag_words[i]};
            EXPECT_EQ(run_whole(lane, in), run_whole(general, in)) << "flags " << flag_words[i];
            std::mt19937 a(round), b(round);
            EXPECT_EQ(run_split(lane, in, cuts, a, 40), run_split(general, in, cuts, b, 40))
                << "flags " << flag_words[i];
        }
    }
}

// Characters that write fewer bytes than a wide store, up to the very end of the input or of the
// room: nothing past the reported end may change.
TEST(FastLane, WideStoresEndWithTheLastCharacter) {
    // Two- and three-byte outputs in turn (U+00B7 and U+AC00 to UTF-8; CP949 writes two bytes
    // for both), ending in either.
    const std::string pieces[] = {source_is_cp949() ? "\xA1\xA4" : "\xC2\xB7",
                                  source_is_cp949() ? "\xB0\xA1" : "\xEA\xB0\x80"};
    for (const std::string &last : pieces) {
        std::string in;
        for (int i = 0; i < 500; ++i)
            in += pieces[i % 2] + (i % 7 == 0 ? "a" : "");
        in += last;
        Conv general(&off_lane_from(), &off_lane_to());
        const uint32_t whole = static_cast<uint32_t>(general.convert(in, 1 << 16).out.size());
        for (uint32_t room : {whole + 4096, whole + 3, whole + 1, whole, whole - 1, whole - 2}) {
            Conv lane(pair_fast_lane.from, pair_fast_lane.to);
            Conv off(&off_lane_from(), &off_lane_to());
            const EngineCall a = lane.convert(in, room);
            const EngineCall b = off.convert(in, room);
            SCOPED_TRACE(testing::Message() << "room " << room << " of " << whole);
            EXPECT_EQ(a.err, b.err);
            EXPECT_EQ(a.consumed, b.consumed);
            EXPECT_TRUE(a.room == b.room) << "the rooms differ, guard bytes included";
        }
    }
}

// The last characters of a run, of every size of output in every order, before a byte that
// ends the call with EILSEQ, with room to spare: the wide stores of the characters before them
// must leave nothing past the reported end.
TEST(FastLane, ARunEndsExactlyBeforeAnError) {
    // Outputs of one, two and three bytes to UTF-8 (one, two and two to CP949).
    const std::string sizes[] = {"a", source_is_cp949() ? "\xA1\xA4" : "\xC2\xB7",
                                 source_is_cp949() ? "\xB0\xA1" : "\xEA\xB0\x80"};
    std::string run;
    for (int i = 0; i < 40; ++i)
        run += sizes[i % 3] + sizes[i % 2];
    for (const std::string &a : sizes)
        for (const std::string &b : sizes)
            for (const std::string &c : sizes) {
                const std::string in = run + a + b + c + "\xFF" + sizes[2];
                Conv lane(pair_fast_lane.from, pair_fast_lane.to);
                Conv off(&off_lane_from(), &off_lane_to());
                const EngineCall x = lane.convert(in, 1024);
                const EngineCall y = off.convert(in, 1024);
                SCOPED_TRACE(hex(a + b + c));
                EXPECT_EQ(x.err, EILSEQ);
                EXPECT_EQ(x.err, y.err);
                EXPECT_EQ(x.consumed, y.consumed);
                EXPECT_TRUE(x.room == y.room) << "the rooms differ, guard bytes included";
            }
}

} // namespace

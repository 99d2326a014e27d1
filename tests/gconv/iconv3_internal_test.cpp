// The steps to and from the C library's internal form: whatever their tables convert, and
// whatever they hand to the pair modules, a conversion through them gives what the same
// conversion through the bridge's UTF-8 steps and the C library's own UTF-8 steps gives.
// WCHAR_T is the C library's name of the internal form: with it on the other side, the bridge's
// step is the only one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gconv/ucs4_tables.h"
#include "gconv_test_env.h"

namespace icv_gconv_test {
namespace {

// The copy of the bridge that hands the modules 64 bytes at a time loses the count of irreversible
// conversions of a slice that ends inside a character, on its UTF-8 steps too: there the counts
// of the two ways are not compared.
constexpr bool COUNTS_COMPARE = !ICV_TEST_SLICED;

std::string units(std::initializer_list<uint32_t> us) {
    std::string s;
    for (uint32_t u : us) {
        char b[4];
        std::memcpy(b, &u, 4);
        s.append(b, 4);
    }
    return s;
}

// What a character is followed by: the next character of its row, and each kind of next byte (a
// letter, a pair, NUL, a lone lead, a byte that is never a lead).
const std::string FOLLOWERS[] = {"", "A", "\xB0\xA1", std::string(1, '\0'), "\x81", "\xFF"};

TEST(Internal, EveryCharacterAsTheModuleConvertsIt) {
    // Every pair led by 0x80..0xFF, a row at a time, each before each kind of next byte and cut
    // between its bytes, and every byte alone; under the names that map them differently. A row
    // holds the pairs that the step's table knows, or those that it leaves to the module, which
    // go under //IGNORE so that the illegal ones do not stop the row (each pair module conversion
    // costs a load of the transliteration library, so one a character would take minutes). The
    // same through the direct steps to UTF-16 and UTF-32.
    for (const std::string name : {"MS-CP949", "ICV-CP949", "MS-CP949-HEX"})
        for (const std::string form : {"WCHAR_T", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"}) {
            SCOPED_TRACE(name + " -> " + form);
            int failures = 0;
            // The same in one call through both ways, and, when `cuts` are given, through the step
            // in pieces cut there.
            auto expect_same = [&](const std::string &suffix, const std::string &in,
                                   const std::vector<size_t> &cuts, const std::string &what) {
                Descriptor ours((form + suffix).c_str(), name.c_str());
                Descriptor ref(("UTF-8" + suffix).c_str(), name.c_str());
                Descriptor decode(form.c_str(), "UTF-8");
                ASSERT_TRUE(ours.ok() && ref.ok() && decode.ok());
                const Outcome utf8 = whole(ref.get(), in);
                const Outcome want = whole(decode.get(), utf8.out);
                auto check = [&](const std::vector<size_t> &pieces) {
                    const Outcome got = streamed(ours.get(), in, pieces, 4096);
                    if ((got.err != utf8.err || got.in_left != utf8.in_left ||
                         got.out != want.out ||
                         (COUNTS_COMPARE && got.irreversible != utf8.irreversible)) &&
                        ++failures <= 10)
                        ADD_FAILURE() << what << (pieces.empty() ? "" : ", split");
                };
                check({});
                if (!cuts.empty()) check(cuts);
            };
            for (uint32_t first = 0; first < 0x100; ++first) {
                expect_same("", std::string(1, static_cast<char>(first)), {},
                            "alone " + std::to_string(first));
                if (first < 0x80) continue;
                std::string rows[2];
                for (uint32_t second = 0; second < 0x100; ++second) {
                    const bool known =
                        icv_gconv::cp949_pair_values.value[(first - 0x80) << 8 | second] != 0;
                    rows[known ? 0 : 1] += {static_cast<char>(first), static_cast<char>(second)};
                }
                for (int r = 0; r < 2; ++r)
                    for (const std::string &f : FOLLOWERS) {
                        std::string in;
                        std::vector<size_t> cuts;
                        for (size_t i = 0; i < rows[r].size(); i += 2) {
                            cuts.push_back(in.size() + 1);
                            in += rows[r].substr(i, 2) + f;
                        }
                        const bool stops = r == 1 || f == "\x81" || f == "\xFF";
                        // Pieces for the pairs that the table knows, each cut between its bytes.
                        expect_same(stops ? "//IGNORE" : "", in,
                                    f == "A" && r == 0 ? cuts : std::vector<size_t>{},
                                    "lead " + std::to_string(first) +
                                        (r == 0 ? " known" : " unknown") + " before '" + f + "'");
                    }
            }
            EXPECT_EQ(failures, 0);
        }
}

TEST(Internal, EveryValueAsTheModuleConvertsIt) {
    // Every value of the BMP but the surrogates, and some beyond, 256 at a time, each alone and
    // before what may extend it (a V, a T of the conjoining jamo), a letter and a syllable.
    for (const char *name : {"MS-CP949", "ICV-CP949", "MS-CP949-HEX"}) {
        SCOPED_TRACE(name);
        Descriptor ours(name, "WCHAR_T");
        Descriptor encode("UTF-8", "WCHAR_T");
        Descriptor ref(name, "UTF-8");
        ASSERT_TRUE(ours.ok() && encode.ok() && ref.ok());
        int failures = 0;
        std::vector<std::vector<uint32_t>> blocks;
        for (uint32_t block = 0; block < 0x100; ++block) {
            if (block >= 0xD8 && block <= 0xDF) continue;
            std::vector<uint32_t> values;
            for (uint32_t u = block << 8; u < (block + 1) << 8; ++u)
                values.push_back(u);
            blocks.push_back(values);
        }
        blocks.push_back({0x10000, 0x1F600, 0x10FFFF, 0x110000, 0x7FFFFFFF});
        for (const std::vector<uint32_t> &values : blocks)
            for (uint32_t next : {0xFFFFFFFFu, uint32_t{'A'}, 0x1161u, 0x11A8u, 0xAC00u}) {
                std::string in;
                for (uint32_t u : values)
                    in += units({u}) + (next != 0xFFFFFFFF ? units({next}) : "");
                const Outcome got = whole(ours.get(), in);
                const Outcome want = whole(ref.get(), whole(encode.get(), in).out);
                if ((got.err != want.err || got.out != want.out ||
                     (COUNTS_COMPARE && got.irreversible != want.irreversible)) &&
                    ++failures <= 10)
                    ADD_FAILURE() << std::hex << "block " << values[0] << " before " << next;
            }
        EXPECT_EQ(failures, 0);
    }
}

struct UnitCase {
    const char *to;
    std::string in; // units
    int err;
    size_t in_left;
    std::string out;
    size_t irreversible;
};

TEST(Internal, UnitsThatUtf8CannotCarry) {
    // As the C library's step from its internal form to UTF-8 takes them: surrogates and values
    // above 0x7FFFFFFF are illegal, "?" under //TRANSLIT and dropped under //IGNORE; values above
    // Unicode's are characters that CP949 lacks. What the module holds goes out before the
    // error.
    const UnitCase cases[] = {
        {"MS-CP949", units({'A', 0xD800, 'B'}), EILSEQ, 8, "A", 0},
        {"MS-CP949", units({'A', 0x80000000, 'B'}), EILSEQ, 8, "A", 0},
        {"MS-CP949//IGNORE", units({'A', 0xDFFF, 'B'}), EILSEQ, 0, "AB", 0},
        {"MS-CP949//TRANSLIT", units({'A', 0xD800, 'B'}), 0, 0, "A?B", 1},
        {"MS-CP949", units({'A', 0x110000, 0x7FFFFFFF, 'B'}), 0, 0, "A??B", 2},
        {"MS-CP949-HEX", units({'A', 0x110000}), 0, 0, "ANI--F4NI--90NI--80NI--80", 1},
        {"MS-CP949", units({'A', 0xAC00}) + std::string("\x41\x00", 2), EINVAL, 2, "A\xB0\xA1", 0},
        {"MS-CP949", units({0x1100, 0xD800}), EILSEQ, 4, "?", 0},
        {"MS-CP949", units({0x1100, 0x1161}) + std::string("\x41", 1), EINVAL, 1, "\xB0\xA1", 0},
        // An L and a V with an ignored unit between them compose, as they do on the way through
        // UTF-8, where the unit never reaches the module.
        {"MS-CP949//IGNORE", units({0x1100, 0xD800, 0x1161, 'A'}), EILSEQ, 0,
         "\xB0\xA1"
         "A",
         0},
    };
    for (const UnitCase &c : cases) {
        SCOPED_TRACE(c.to);
        Descriptor ours(c.to, "WCHAR_T");
        ASSERT_TRUE(ours.ok());
        const Outcome o = one_call(ours.get(), c.in, 256);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.in_left, c.in_left);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.irreversible, c.irreversible);
    }
}

TEST(Internal, RoomEndsAtAWholeCharacter) {
    // All or nothing, as the UTF-8 steps: a hex form of six units goes out whole or not at all,
    // and an L held from an earlier piece of the module's input goes back to the input with its
    // V when their syllable does not fit.
    Descriptor hex("WCHAR_T", "MS-CP949-HEX");
    ASSERT_TRUE(hex.ok());
    const Outcome first = one_call(hex.get(), "A\xFF", 12);
    EXPECT_EQ(first.err, E2BIG);
    EXPECT_EQ(first.out, units({'A'}));
    EXPECT_EQ(first.in_left, 1u);
    Descriptor back("MS-CP949", "WCHAR_T");
    ASSERT_TRUE(back.ok());
    const Outcome lv = one_call(back.get(), units({'A', 0x1100, 0x1161, 'B'}), 2);
    EXPECT_EQ(lv.err, E2BIG);
    EXPECT_EQ(lv.out, "A");
    EXPECT_EQ(lv.in_left, 12u);
}

TEST(Internal, NothingIsWrittenPastTheRoom) {
    // The step from the internal form stores two bytes a character, and four letters at once,
    // where the room holds two bytes a unit: at every room the bytes after the output that a call
    // reports stay as they were, in the room and after it, and the calls give the whole output.
    Descriptor prepare("WCHAR_T", "UTF-8");
    Descriptor cd("MS-CP949", "WCHAR_T");
    ASSERT_TRUE(prepare.ok() && cd.ok());
    std::string in = whole(prepare.get(), "abcdefgh \xEA\xB0\x80\xEA\xB0\x81 ijk\xEA\xB0\x80"
                                          "lmnopqrstu\xEA\xB0\x81v")
                         .out;
    const std::string want = whole(cd.get(), in).out;
    const std::string canary(16, '\xA5');
    for (size_t room = 2; room <= want.size() + 1; ++room) {
        std::string got;
        char *ip = in.data();
        size_t in_left = in.size();
        while (in_left > 0) {
            std::string buf(room + canary.size(), canary[0]);
            char *op = buf.data();
            size_t out_left = room;
            const size_t r = iconv(cd.get(), &ip, &in_left, &op, &out_left);
            ASSERT_TRUE(r != static_cast<size_t>(-1) || errno == E2BIG) << "room " << room;
            ASSERT_EQ(buf.substr(room - out_left), std::string(out_left + canary.size(), canary[0]))
                << "room " << room;
            got.append(buf.data(), room - out_left);
        }
        EXPECT_EQ(got, want) << "room " << room;
    }
}

TEST(Internal, ChainsMatchTheWayThroughUtf8) {
    // Through the internal form, and in two descriptors through UTF-8, for every name that has
    // the steps, and back.
    const std::string korean = read_file(examples_dir + "/sample.cp949.txt");
    const std::string broken = "A\xA2\xE6\xB0\xA1"
                               "B\xC9\xA1\x81\x0A"
                               "C\xA2\xE7\x80\xFF";
    struct Case {
        const char *name;
        std::string in;
    };
    const Case cases[] = {
        {"MS-CP949", korean},
        {"ICV-CP949", korean + "\xA2\xE6\xA2\xE7"},
        {"MS-CP949-HEX", broken + korean.substr(0, 200)},
        {"ICV-CP949-HEX", broken + korean.substr(0, 200)},
    };
    for (const Case &c : cases)
        for (const char *other :
             {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "UTF-16", "WCHAR_T"}) {
            SCOPED_TRACE(std::string(c.name) + " <-> " + other);
            Descriptor to_utf8("UTF-8", c.name);
            Descriptor utf8_to_other(other, "UTF-8");
            Descriptor direct(other, c.name);
            ASSERT_TRUE(to_utf8.ok() && utf8_to_other.ok() && direct.ok());
            const Outcome utf8 = whole(to_utf8.get(), c.in);
            ASSERT_EQ(utf8.err, 0);
            const Outcome want = whole(utf8_to_other.get(), utf8.out);
            const Outcome got = whole(direct.get(), c.in);
            EXPECT_EQ(got.err, 0);
            EXPECT_TRUE(got.out == want.out);
            // And back, with decomposed Hangul and a character that CP949 lacks added.
            Descriptor prepare(other, "UTF-8");
            ASSERT_TRUE(prepare.ok());
            const std::string extra =
                whole(prepare.get(), "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8x\xE1\x84\x92"
                                     "\xE2\x82\xAC\xF0\x9F\x98\x80")
                    .out;
            const std::string back_in = got.out + extra;
            Descriptor back(c.name, other);
            Descriptor other_to_utf8("UTF-8", other);
            Descriptor utf8_back(c.name, "UTF-8");
            ASSERT_TRUE(back.ok() && other_to_utf8.ok() && utf8_back.ok());
            const Outcome back_want =
                whole(utf8_back.get(), whole(other_to_utf8.get(), back_in).out);
            const Outcome back_got = whole(back.get(), back_in);
            EXPECT_EQ(back_got.err, back_want.err);
            EXPECT_TRUE(back_got.out == back_want.out);
            EXPECT_TRUE(!COUNTS_COMPARE || back_got.irreversible == back_want.irreversible);
        }
}

TEST(Internal, WhatTheTableLeavesAtEveryPlaceOfABlock) {
    // The step to the internal form takes its input in blocks: a character that it leaves to the
    // module, and a pair cut by the end of a block, at every place of the first blocks of a text
    // of pairs and letters, whose pairs begin at even and odd bytes.
    const std::string korean = read_file(examples_dir + "/sample.cp949.txt").substr(0, 400);
    const char *const others[][2] = {{"ICV-CP949", "\xA2\xE6"},    // the euro sign
                                     {"MS-CP949-HEX", "\x80\xFF"}, // illegal bytes
                                     {"MS-CP949", "\xB0"}};        // a lead without its pair
    for (const auto &[name, other] : others)
        for (size_t at = 0; at < 200; ++at) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(at));
            const std::string in = korean.substr(0, at) + other + korean.substr(at);
            Descriptor ours("WCHAR_T", name);
            Descriptor ref("UTF-8", name);
            Descriptor decode("WCHAR_T", "UTF-8");
            ASSERT_TRUE(ours.ok() && ref.ok() && decode.ok());
            const Outcome utf8 = whole(ref.get(), in);
            const Outcome got = whole(ours.get(), in);
            ASSERT_EQ(got.err, utf8.err);
            ASSERT_EQ(got.in_left, utf8.in_left);
            ASSERT_TRUE(got.out == whole(decode.get(), utf8.out).out);
        }
}

TEST(Internal, EverySplitAndRoomGivesTheWholeCall) {
    // Both directions, to UTF-16 and UTF-32 by the direct steps and back chained with the C
    // library's steps, and alone, with what the tables leave to the modules: illegal input as hex
    // forms, the euro sign, characters that CP949 lacks.
    const std::string korean = read_file(examples_dir + "/sample.cp949.txt").substr(0, 60);
    const std::string broken = "A\xA2\xE6\xB0\xA1"
                               "B\xC9\xA1\x81\x0A"
                               "C\x80\xFF\xA2\xE7";
    const std::string utf8 = read_file(examples_dir + "/sample.utf8.txt").substr(0, 60) +
                             "\xE2\x82\xAC\xF0\x9F\x98\x80x\xEF\xBF\xBF";
    // Decomposed Hangul composes within one call's input, so its input is not split: the rooms
    // cut it (an L V T, an L V before a letter, an L before an L, an L at the end).
    const std::string jamo = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"
                             "a\xE1\x84\x80\xE1\x85\xA1"
                             "b\xE1\x84\x80\xE1\x84\x80\xE1\x84\x92";
    struct Case {
        std::string from, to, in;
        bool split;
    };
    std::vector<Case> cases;
    for (const std::string other : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "WCHAR_T"}) {
        cases.push_back({"MS-CP949-HEX", other, broken + korean, true});
        cases.push_back({"ICV-CP949", other, korean + "\xA2\xE6", true});
        Descriptor prepare(other.c_str(), "UTF-8");
        ASSERT_TRUE(prepare.ok());
        for (const char *to : {"MS-CP949-HEX", "ICV-CP949"}) {
            cases.push_back({other, to, whole(prepare.get(), utf8).out, true});
            cases.push_back({other, to, whole(prepare.get(), jamo + utf8 + jamo).out, false});
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to + (c.split ? "" : " (jamo)"));
        Descriptor cd(c.to.c_str(), c.from.c_str());
        ASSERT_TRUE(cd.ok());
        const Outcome want = whole(cd.get(), c.in);
        ASSERT_EQ(want.err, 0);
        for (size_t cut = 0; c.split && cut <= c.in.size(); ++cut)
            ASSERT_EQ(streamed(cd.get(), c.in, {cut}, 4096).out, want.out) << "cut " << cut;
        const std::vector<size_t> cuts =
            c.split ? cuts_within(c.in, {6, 17, 18, 40}) : std::vector<size_t>{};
        for (size_t room = 1; room <= 64; ++room)
            ASSERT_EQ(streamed(cd.get(), c.in, cuts, room).out, want.out) << "room " << room;
    }
}

TEST(Internal, HexRestoringNamesGoThroughUtf8) {
    // The names that restore hex forms have no steps of the internal form; chains take their
    // UTF-8 steps and give the same.
    Descriptor chained("UTF-16LE", "MS-CP949-UNHEX");
    Descriptor back("MS-CP949-UNHEX", "UTF-16LE");
    ASSERT_TRUE(chained.ok() && back.ok());
    EXPECT_EQ(whole(chained.get(), "xIL--EAIL--B0IL--80y").out, std::string("x\0\x00\xACy\0", 6));
    EXPECT_EQ(whole(back.get(), std::string("I\0L\0-\0-\0C\0009\0", 12)).out, "\xC9");
}

} // namespace
} // namespace icv_gconv_test

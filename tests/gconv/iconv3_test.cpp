// The bridge through the C library's iconv(3): names, the error contract, the flush, //IGNORE,
// and conversions fed in every split and every output room.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gconv_test_env.h"

namespace icv_gconv_test {
namespace {

std::string sample_cp949() {
    return read_file(examples_dir + "/sample.cp949.txt");
}

TEST(Names, EverySpellingFindsTheBridge) {
    const std::string expected = read_file(examples_dir + "/sample.utf8.txt");
    ASSERT_FALSE(expected.empty());
    for (const char *from : {"MS-CP949", "ms-cp949", "WINDOWS-949", "MS949"})
        for (const char *to : {"UTF-8", "utf-8", "UTF8", "utf8", "ISO-10646/UTF8/"}) {
            SCOPED_TRACE(std::string(from) + " -> " + to);
            Descriptor cd(to, from);
            ASSERT_TRUE(cd.ok()) << "errno " << errno;
            const Outcome o = whole(cd.get(), sample_cp949());
            EXPECT_EQ(o.err, 0);
            EXPECT_TRUE(o.out == expected);
        }
}

// ICV-CP949, and WINDOWS-949 and MS949 as in icvconv, are CP949 with the euro and registered
// signs; the hex names round-trip what it lacks.
TEST(Names, IcvCp949HasTheEuroAndRegisteredSigns) {
    const std::string cp949 = "5\xA2\xE6\xA2\xE7";
    const std::string utf8 = "5\xE2\x82\xAC\xC2\xAE";
    for (const char *name : {"ICV-CP949", "icv-cp949", "WINDOWS-949", "MS949"}) {
        SCOPED_TRACE(name);
        Descriptor to_utf8("UTF-8", name);
        Descriptor from_utf8(name, "UTF-8");
        ASSERT_TRUE(to_utf8.ok() && from_utf8.ok()) << "errno " << errno;
        const Outcome there = whole(to_utf8.get(), cp949);
        EXPECT_EQ(there.err, 0);
        EXPECT_EQ(there.out, utf8);
        const Outcome back = whole(from_utf8.get(), utf8);
        EXPECT_EQ(back.err, 0);
        EXPECT_EQ(back.out, cp949);
    }
    Descriptor hex("UTF-8", "ICV-CP949-HEX");
    Descriptor unhex("ICV-CP949-UNHEX", "UTF-8");
    ASSERT_TRUE(hex.ok() && unhex.ok()) << "errno " << errno;
    const Outcome written = whole(hex.get(), cp949 + "\xA2\xE8");
    EXPECT_EQ(written.out, utf8 + "IL--A2IL--E8");
    EXPECT_EQ(whole(unhex.get(), written.out).out, cp949 + "\xA2\xE8");
}

TEST(Names, TheCLibrarysOwnCp949IsUntouched) {
    // With the bridge on GCONV_PATH, CP949 still means the C library's converter, which takes
    // the euro sign that the bridge's table leaves out.
    Descriptor ours("UTF-8", "MS-CP949");
    Descriptor theirs("UTF-8", "CP949");
    ASSERT_TRUE(ours.ok() && theirs.ok());
    EXPECT_EQ(whole(theirs.get(), "\xA2\xE6").out, "\xE2\x82\xAC");
    EXPECT_EQ(whole(ours.get(), "\xA2\xE6").err, EILSEQ);
}

struct CallCase {
    const char *from;
    const char *to;
    std::string in;
    size_t room;
    int err;        // 0: success
    size_t in_left; // where the input stands afterwards
    std::string out;
};

TEST(CallContract, ErrorsStopAtTheCharacter) {
    const CallCase cases[] = {
        {"MS-CP949", "UTF-8",
         "A\xA2\xE6"
         "B",
         64, EILSEQ, 3, "A"},
        {"MS-CP949", "UTF-8", "A\xB0", 64, EINVAL, 1, "A"},
        {"MS-CP949", "UTF-8", "\xB0\xA1", 2, E2BIG, 2, ""},
        {"MS-CP949", "UTF-8", "\xB0\xA1", 3, 0, 0, "\xEA\xB0\x80"},
        {"MS-CP949", "UTF-8", "AB", 1, E2BIG, 1, "A"},
        {"MS-CP949", "UTF-8", "", 8, 0, 0, ""},
        {"MS-CP949", "UTF-8", "A", 0, E2BIG, 1, ""},
        {"MS-CP949-HEX", "UTF-8",
         "A\xA2\xE6"
         "B",
         64, 0, 0, "AIL--A2IL--E6B"},
        {"MS-CP949-HEX", "UTF-8", "A\xA2\xE6", 12, E2BIG, 2, "A"},
        {"MS-CP949-UNHEX", "UTF-8", "xIL--C9y", 64, 0, 0, "x\xC9y"},
        // Chained with the C library's own steps, which take the bridge's output from it.
        {"MS-CP949", "UTF-16LE",
         "A\xA2\xE6"
         "B",
         64, EILSEQ, 3, std::string("A\0", 2)},
        {"MS-CP949", "UTF-16LE", "A\xB0", 64, EINVAL, 1, std::string("A\0", 2)},
        {"MS-CP949", "UTF-16LE", "A\xB0\xA1", 3, E2BIG, 2, std::string("A\0", 2)},
        {"MS-CP949", "ASCII",
         "A\xB0\xA1"
         "B",
         64, EILSEQ, 3, "A"},
        {"MS-CP949-HEX", "UTF-16LE", "\xA2", 64, EINVAL, 1, ""},
    };
    for (const CallCase &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " '" + c.in + "' room " +
                     std::to_string(c.room));
        Descriptor cd(c.to, c.from);
        ASSERT_TRUE(cd.ok());
        const Outcome o = one_call(cd.get(), c.in, c.room);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.in_left, c.in_left);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.irreversible, 0u);
    }
}

TEST(CallContract, SuccessLeavesErrnoAlone) {
    Descriptor cd("UTF-8", "MS-CP949-UNHEX");
    ASSERT_TRUE(cd.ok());
    std::string in = "AIL-";
    char out[16];
    char *ip = in.data();
    size_t in_left = in.size();
    char *op = out;
    size_t room = sizeof out;
    errno = EDOM;
    EXPECT_EQ(iconv(cd.get(), &ip, &in_left, &op, &room), 0u);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(iconv(cd.get(), nullptr, nullptr, &op, &room), 0u);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(std::string(out, op), "AIL-");
}

TEST(Ignore, SkipsIllegalInputAndStillReportsIt) {
    // As the C library's own converters do: everything is consumed, the illegal input is
    // skipped, and the call ends with EILSEQ; a call with nothing left then succeeds.
    for (const char *to : {"UTF-8//IGNORE", "UTF-16LE//IGNORE"}) {
        SCOPED_TRACE(to);
        Descriptor cd(to, "MS-CP949");
        ASSERT_TRUE(cd.ok());
        const std::string in = "A\xA2\xE6"
                               "B\xB0\xA1\xA2\xE6";
        const Outcome o = one_call(cd.get(), in, 64);
        EXPECT_EQ(o.err, EILSEQ);
        EXPECT_EQ(o.in_left, 0u);
        const std::string want = std::string(to).starts_with("UTF-8")
                                     ? "AB\xEA\xB0\x80"
                                     : std::string("A\0B\0\x00\xAC", 6);
        EXPECT_EQ(o.out, want);
        EXPECT_EQ(one_call(cd.get(), "", 64).err, 0);
        // An incomplete character at the end is not skipped.
        const Outcome tail = one_call(cd.get(),
                                      "\xA2\xE6"
                                      "C\xB0",
                                      64);
        EXPECT_EQ(tail.err, EINVAL);
        EXPECT_EQ(tail.in_left, 1u);
    }
    // Illegal input for a later step of the C library's is skipped the same way.
    Descriptor ascii("ASCII//IGNORE", "MS-CP949");
    ASSERT_TRUE(ascii.ok());
    const Outcome o = one_call(ascii.get(),
                               "A\xB0\xA1"
                               "B",
                               64);
    EXPECT_EQ(o.err, EILSEQ);
    EXPECT_EQ(o.out, "AB");
}

TEST(Flush, WritesWaitingHexCodesOrDropsThem) {
    Descriptor cd("UTF-8", "MS-CP949-UNHEX");
    ASSERT_TRUE(cd.ok());
    // The input ends inside a hex form: consumed, nothing written yet.
    Outcome o = one_call(cd.get(), "xIL-", 64);
    EXPECT_EQ(o.err, 0);
    EXPECT_EQ(o.in_left, 0u);
    EXPECT_EQ(o.out, "x");
    char out[8];
    char *op = out;
    size_t room = 2;
    EXPECT_EQ(iconv(cd.get(), nullptr, nullptr, &op, &room), static_cast<size_t>(-1));
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(op, out);
    room = 3;
    EXPECT_EQ(iconv(cd.get(), nullptr, nullptr, &op, &room), 0u);
    EXPECT_EQ(std::string(out, op), "IL-");
    // After the flush nothing waits: the rest of a form is plain text.
    EXPECT_EQ(one_call(cd.get(), "-C9", 64).out, "-C9");

    // Across calls the form completes; a reset without output drops what waits.
    EXPECT_EQ(one_call(cd.get(), "IL-", 64).out, "");
    EXPECT_EQ(one_call(cd.get(), "-C9", 64).out, "\xC9");
    EXPECT_EQ(one_call(cd.get(), "NI-", 64).out, "");
    EXPECT_EQ(iconv(cd.get(), nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(one_call(cd.get(), "-41", 64).out, "-41");
}

TEST(Flush, ThroughLaterStepsInPieces) {
    Descriptor cd("UTF-16LE", "MS-CP949-UNHEX");
    ASSERT_TRUE(cd.ok());
    EXPECT_EQ(one_call(cd.get(), "IL-", 64).out, "");
    // Room for two of the three characters: those are written, the third waits.
    char out[8];
    char *op = out;
    size_t room = 4;
    EXPECT_EQ(iconv(cd.get(), nullptr, nullptr, &op, &room), static_cast<size_t>(-1));
    EXPECT_EQ(errno, E2BIG);
    room = 4;
    EXPECT_EQ(iconv(cd.get(), nullptr, nullptr, &op, &room), 0u);
    EXPECT_EQ(std::string(out, op), std::string("I\0L\0-\0", 6));
}

// Inputs that exercise each kind of state: characters cut by a split, hex forms written, and
// hex forms restored across calls.
struct StreamCase {
    const char *from;
    const char *to;
    std::string in;
};

std::vector<StreamCase> stream_cases() {
    const std::string korean = sample_cp949().substr(0, 120);
    const std::string broken = "A\xA2\xE6\xB0\xA1"
                               "B\xC9\xA1\x81\x0A"
                               "C";
    const std::string forms = "IL--C9xIL--c9NI--41IL-_C9IIL--C9\xB0\xA1IL--00IL--G9NI--";
    // Restored bytes that make UTF-8 (U+AC00), for the C library's steps that read them.
    const std::string utf8_forms = "xIL--EAIL--B0IL--80yNI--41IL-_C9IIL--4A\xB0\xA1IL--00NI--";
    return {
        {"MS-CP949", "UTF-8", korean},
        {"MS-CP949", "UTF-16LE", korean},
        {"MS-CP949-HEX", "UTF-8", broken},
        {"MS-CP949-HEX", "UTF-16LE", broken},
        {"MS-CP949-HEX", "UTF-32BE", broken + korean.substr(0, 30)},
        {"MS-CP949-UNHEX", "UTF-8", forms},
        {"MS-CP949-UNHEX", "UTF-16LE", utf8_forms},
    };
}

TEST(Streaming, EverySplitGivesTheWholeCall) {
    for (const StreamCase &c : stream_cases()) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        Descriptor cd(c.to, c.from);
        ASSERT_TRUE(cd.ok());
        const Outcome want = whole(cd.get(), c.in);
        ASSERT_EQ(want.err, 0);
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            const Outcome got = streamed(cd.get(), c.in, {cut}, 4096);
            ASSERT_EQ(got.err, 0) << "cut at " << cut;
            ASSERT_EQ(got.out, want.out) << "cut at " << cut;
        }
        // Every byte a piece of its own.
        std::vector<size_t> cuts;
        for (size_t i = 1; i < c.in.size(); ++i)
            cuts.push_back(i);
        EXPECT_EQ(streamed(cd.get(), c.in, cuts, 4096).out, want.out);
    }
}

TEST(Streaming, EveryOutputRoomGivesTheWholeCall) {
    for (const StreamCase &c : stream_cases()) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        Descriptor cd(c.to, c.from);
        ASSERT_TRUE(cd.ok());
        const Outcome want = whole(cd.get(), c.in);
        for (size_t room = 1; room <= 64; ++room) {
            const Outcome got = streamed(cd.get(), c.in, {}, room);
            ASSERT_EQ(got.err, 0) << "room " << room;
            ASSERT_EQ(got.out, want.out) << "room " << room;
            // Small rooms and splits together, the splits a few bytes apart.
            const Outcome both =
                streamed(cd.get(), c.in, cuts_within(c.in, {3, 7, 8, 20, 33, 34, 35}), room);
            ASSERT_EQ(both.out, want.out) << "room " << room << " with splits";
        }
    }
}

TEST(Streaming, LargeInputInOneCall) {
    // Many times the C library's own buffers between steps, and the sliced build's slices.
    const std::string sample = sample_cp949();
    const std::string sample_utf8 = read_file(examples_dir + "/sample.utf8.txt");
    std::string in, want_utf8;
    while (in.size() < (3u << 20)) {
        in += sample;
        want_utf8 += sample_utf8;
    }
    Descriptor cd("UTF-8", "MS-CP949");
    ASSERT_TRUE(cd.ok());
    const Outcome o = whole(cd.get(), in);
    EXPECT_EQ(o.err, 0);
    EXPECT_TRUE(o.out == want_utf8);
    Descriptor chained("UTF-16LE", "MS-CP949");
    Descriptor direct("UTF-16LE", "UTF-8");
    ASSERT_TRUE(chained.ok() && direct.ok());
    EXPECT_TRUE(whole(chained.get(), in).out == whole(direct.get(), want_utf8).out);
}

} // namespace
} // namespace icv_gconv_test

// The steps from CP949 straight to UTF-16 and UTF-32: the C library takes them in place of the
// chain through its internal form, and they give what that chain gives (the bridge's step to the
// internal form, then the C library's own step from it), errors and counts included.
#include <gconv.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "gconv_test_env.h"

namespace icv_gconv_test {
namespace {

const char *const FORMS[] = {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};

// The steps of a descriptor: the C library's iconv_t is its conversion record.
size_t steps_of(const Descriptor &cd) {
    return reinterpret_cast<__gconv_t>(cd.get())->__nsteps;
}

TEST(Direct, TheCLibraryTakesTheDirectStep) {
    struct Case {
        const char *to, *from;
        size_t steps;
    };
    const Case cases[] = {
        {"UTF-16LE", "MS-CP949", 1},
        {"UTF16LE", "MS-CP949", 1},
        {"utf-16be//IGNORE", "ICV-CP949", 1},
        {"UTF32LE", "MS-CP949-HEX", 1},
        {"UTF-32BE//TRANSLIT", "MS949", 1},
        {"UTF-32BE", "ICV-CP949-HEX", 1},
        // A byte order mark is the C library's step's to write.
        {"UTF-16", "MS-CP949", 2},
        // The names that restore hex forms go through UTF-8.
        {"UTF-16LE", "MS-CP949-UNHEX", 3},
        // The way back keeps the step from the internal form, which //TRANSLIT reaches.
        {"MS-CP949", "UTF-16LE", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        Descriptor cd(c.to, c.from);
        ASSERT_TRUE(cd.ok());
        EXPECT_EQ(steps_of(cd), c.steps);
    }
}

TEST(Direct, AsTheChainThroughTheInternalForm) {
    const std::string korean = read_file(examples_dir + "/sample.cp949.txt");
    // Errors of each kind (the euro sign, which MS-CP949 lacks; a lead before a byte that no pair
    // has; bytes that lead nothing; a lead cut by the end), a user-defined pair, NUL.
    const std::string inputs[] = {
        korean,
        "A\xA2\xE6"
        "B\xA2\xE7",
        "A\x81\x0A"
        "B",
        "\x80\xFF"
        "C",
        "A\xC9\xA1\xFE\xFE" + std::string(1, '\0') + "B",
        "A\xB0",
        korean.substr(0, 100) + "\xA2\xE6" + korean.substr(100, 100) + "\xB0",
    };
    for (const char *name : {"MS-CP949", "ICV-CP949", "MS-CP949-HEX", "ICV-CP949-HEX"})
        for (const char *form : FORMS)
            for (const char *suffix : {"", "//IGNORE", "//TRANSLIT"}) {
                SCOPED_TRACE(std::string(name) + " -> " + form + suffix);
                Descriptor direct((form + std::string(suffix)).c_str(), name);
                Descriptor to_internal(("WCHAR_T" + std::string(suffix)).c_str(), name);
                Descriptor from_internal(form, "WCHAR_T");
                ASSERT_TRUE(direct.ok() && to_internal.ok() && from_internal.ok());
                ASSERT_EQ(steps_of(direct), 1u);
                for (const std::string &in : inputs) {
                    SCOPED_TRACE(in.substr(0, 8));
                    const Outcome got = whole(direct.get(), in);
                    const Outcome first = whole(to_internal.get(), in);
                    const Outcome second = whole(from_internal.get(), first.out);
                    ASSERT_EQ(second.err, 0);
                    EXPECT_EQ(got.err, first.err);
                    EXPECT_EQ(got.in_left, first.in_left);
                    EXPECT_TRUE(got.out == second.out);
                    EXPECT_EQ(got.irreversible, first.irreversible + second.irreversible);
                }
            }
}

TEST(Direct, AsTheCLibrarysCp949) {
    // Where the two agree: Korean text, and a lead cut by the end.
    const std::string korean = read_file(examples_dir + "/sample.cp949.txt");
    for (const char *form : FORMS)
        for (const std::string &in : {korean, korean + "\xB0"}) {
            SCOPED_TRACE(form);
            Descriptor ours(form, "MS-CP949");
            Descriptor theirs(form, "CP949");
            ASSERT_TRUE(ours.ok() && theirs.ok());
            const Outcome got = whole(ours.get(), in);
            const Outcome want = whole(theirs.get(), in);
            EXPECT_EQ(got.err, want.err);
            EXPECT_EQ(got.in_left, want.in_left);
            EXPECT_TRUE(got.out == want.out);
        }
}

TEST(Direct, RoomEndsAtAWholeCharacter) {
    // As the step to the internal form when it is the last: a hex form goes out whole or waits
    // for the next call, with the input at its byte.
    struct Case {
        const char *to;
        size_t room;
        std::string out;
    };
    const Case cases[] = {
        {"UTF-16LE", 12, std::string("A\0", 2)},
        {"UTF-16BE", 14, std::string("\0A\0I\0L\0-\0-\0F\0F", 14)},
        {"UTF-32BE", 27, std::string("\0\0\0A", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        Descriptor cd(c.to, "MS-CP949-HEX");
        ASSERT_TRUE(cd.ok());
        const Outcome o = one_call(cd.get(), "A\xFF", c.room);
        EXPECT_EQ(o.err, c.out.size() == c.room ? 0 : E2BIG);
        EXPECT_EQ(o.in_left, c.out.size() == c.room ? 0u : 1u);
        EXPECT_EQ(o.out, c.out);
    }
}

} // namespace
} // namespace icv_gconv_test

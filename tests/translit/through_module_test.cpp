// The library at work: the UTF-8 to CP949 module under NON_ID_TRANSLIT, icvconv with
// --non-id=translit and //TRANSLIT, and iconv(1) with //TRANSLIT through the gconv bridge, all
// loading the library from the build tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/subprocess.h"
#include "tests/support/module_loader.h"

namespace {

// "₩ • – … 한글 €®ᄀ😀": a substitute of each kind, characters CP949 has, and an emoji that has
// none.
const std::string TEXT = "\xE2\x82\xA9 \xE2\x80\xA2 \xE2\x80\x93 \xE2\x80\xA6 "
                         "\xED\x95\x9C\xEA\xB8\x80 \xE2\x82\xAC\xC2\xAE\xE1\x84\x80"
                         "\xF0\x9F\x98\x80\n";
// "￦ · - … 한글 EUR(R)ㄱ?" in CP949.
const std::string TRANSLITERATED =
    "\xA3\xDC \xA1\xA4 - \xA1\xA6 \xC7\xD1\xB1\xDB EUR(R)\xA4\xA1?\n";
const std::string REPLACED = "? ? ? \xA1\xA6 \xC7\xD1\xB1\xDB ???"
                             "?\n";
constexpr uint32_t NON_IDENTICAL = 7; // ₩ • – € ® ᄀ 😀

std::string convert(uint32_t flags, uint32_t *count) {
    IcvModule m;
    EXPECT_EQ(m.load(ICV_TRANSLIT_MODULE), "");
    void *cd = m.open_attr(flags, nullptr);
    const std::vector<unsigned char> in(TEXT.begin(), TEXT.end());
    const ModuleCall call = convert_once(m, cd, in, 256);
    m.close(cd);
    m.unload();
    *count = call.ret;
    EXPECT_EQ(call.in_left, 0u);
    return std::string(call.out.begin(), call.out.end());
}

TEST(TranslitThroughModule, SubstitutesWhereTheTargetLacksTheCharacter) {
    uint32_t count = 0;
    EXPECT_EQ(convert(NON_ID_TRANSLIT, &count), TRANSLITERATED);
    EXPECT_EQ(count, NON_IDENTICAL); // substituted or not, each is counted
    EXPECT_EQ(convert(0, &count), REPLACED);
    EXPECT_EQ(count, NON_IDENTICAL);
}

icv_test::RunResult icvconv(std::vector<std::string> args, const std::string &input) {
    args.insert(args.begin(),
                {ICVCONV_PATH, "--module-dir", ICV_TRANSLIT_MODULE_DIR, "-f", "UTF-8"});
    icv_test::RunOptions options;
    options.input = input;
    return icv_test::run(args, options);
}

std::string repeat(const std::string &piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

const std::string NOTE = "icvconv: (standard input): ";

TEST(TranslitThroughIcvconv, NonIdTranslitAndTheTranslitSuffix) {
    const std::string note = NOTE + "7 characters have no counterpart in MS-CP949: 6 "
                                    "transliterated and 1 replaced, the first replaced at line 1, "
                                    "byte 31 (U+1F600)\n";
    for (const std::vector<std::string> &how :
         {std::vector<std::string>{"-t", "MS-CP949", "--non-id=translit"},
          std::vector<std::string>{"-t", "MS-CP949//TRANSLIT"}}) {
        SCOPED_TRACE(how.back());
        const icv_test::RunResult r = icvconv(how, TEXT);
        EXPECT_EQ(r.out, TRANSLITERATED);
        EXPECT_EQ(r.err, note);
        EXPECT_EQ(r.exit_status, 3);
    }
}

// The warning counts the characters that still became "?" apart from the others, and finds the
// first of them wherever it lies: past many calls of the module (small buffers), in a later piece
// of a file converted on several threads, after a "?" of the input itself.
TEST(TranslitThroughIcvconv, TheWarningFindsTheFirstReplaced) {
    const std::string won_line = "\xE2\x82\xA9 \xED\x95\x9C\xEA\xB8\x80\n"; // "₩ 한글", 11 bytes
    const std::string late = repeat(won_line, 50) + "?\xF0\x9F\x98\x80 \xC3\xA9\n"; // "?😀 é"
    const std::string late_tail =
        "52 characters have no counterpart in MS-CP949: 50 transliterated and 2 replaced, the "
        "first replaced at line 51, byte 551 (U+1F600)\n";
    const std::string late_note = NOTE + late_tail;
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string input;
        std::string err;
    };
    const Case cases[] = {
        {"all transliterated",
         {},
         won_line,
         NOTE + "1 character has no counterpart in MS-CP949 and was transliterated\n"},
        {"side by side, the first replaced after a transliterated one",
         {},
         "\xE2\x82\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xE2\x82\xA9\n", // "₩😀😀₩"
         NOTE + "4 characters have no counterpart in MS-CP949: 2 transliterated and 2 replaced, "
                "the first replaced at line 1, byte 3 (U+1F600)\n"},
        {"with hex forms in the text itself",
         {},
         "NI--F0 \xF0\x9F\x98\x80 \xE2\x82\xA9\n", // "NI--F0 😀 ₩"
         NOTE + "2 characters have no counterpart in MS-CP949: 1 transliterated and 1 replaced, "
                "the first replaced at line 1, byte 7 (U+1F600)\n"},
        {"late", {}, late, late_note},
        {"late, small buffers", {"--buffer-size=16"}, late, late_note},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-t", "MS-CP949", "--non-id=translit"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const icv_test::RunResult r = icvconv(args, c.input);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exit_status, 3);
    }
    // A file is converted in pieces on several threads only when it is a regular file.
    char path[] = "/tmp/icv-translit-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, late.data(), late.size()), static_cast<ssize_t>(late.size()));
    close(fd);
    const icv_test::RunResult r =
        icvconv({"-t", "MS-CP949", "--non-id=translit", "--jobs=4", "--piece-size=7", path}, "");
    unlink(path);
    EXPECT_EQ(r.err, "icvconv: " + std::string(path) + ": " + late_tail);
}

// The C library hands //TRANSLIT on to the bridge only after a step from its internal form, so
// the input is UTF-16: "₩•€😀".
TEST(TranslitThroughBridge, IconvTranslit) {
    if (std::string(ICV_SANITIZE_BUILD) != "")
        GTEST_SKIP() << "iconv(1) is not built with the sanitizer that the bridge needs";
    icv_test::RunOptions options;
    options.input = std::string("\xA9\x20\x22\x20\xAC\x20\x3D\xD8\x00\xDE\n\0", 12);
    options.env["GCONV_PATH"] = ICV_TRANSLIT_GCONV_DIR;
    const icv_test::RunResult r =
        icv_test::run({ICV_ICONV_PROGRAM, "-f", "UTF-16LE", "-t", "MS-CP949//TRANSLIT"}, options);
    EXPECT_EQ(r.out, "\xA3\xDC\xA1\xA4"
                     "EUR?\n");
}

} // namespace

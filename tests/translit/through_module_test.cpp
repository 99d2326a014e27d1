// The library at work: the UTF-8 to CP949 module under NON_ID_TRANSLIT, icvconv with
// --non-id=translit and //TRANSLIT, and iconv(1) with //TRANSLIT through the gconv bridge, all
// loading the library from the build tree.
#include <gtest/gtest.h>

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
    void *cd = m.open_attr(static_cast<int>(flags), nullptr);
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

TEST(TranslitThroughIcvconv, NonIdTranslitAndTheTranslitSuffix) {
    const std::string note = "icvconv: (standard input): 7 characters have no counterpart in "
                             "MS-CP949 and were transliterated, or replaced where that failed\n";
    for (const std::vector<std::string> &how :
         {std::vector<std::string>{"-t", "CP949", "--non-id=translit"},
          std::vector<std::string>{"-t", "CP949//TRANSLIT"}}) {
        std::vector<std::string> argv = {ICVCONV_PATH, "--module-dir", ICV_TRANSLIT_MODULE_DIR,
                                         "-f", "UTF-8"};
        argv.insert(argv.end(), how.begin(), how.end());
        icv_test::RunOptions options;
        options.input = TEXT;
        const icv_test::RunResult r = icv_test::run(argv, options);
        SCOPED_TRACE(how.back());
        EXPECT_EQ(r.out, TRANSLITERATED);
        EXPECT_EQ(r.err, note);
        EXPECT_EQ(r.exit_status, 3);
    }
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

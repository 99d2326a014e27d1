// The loader library: names, module files and conversions fed in slices.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "host/conversion.h"
#include "host/encoding_name.h"
#include "host/module_loader.h"
#include "test_support.h"

namespace icv_test {
namespace {

TEST(EncodingName, OnlySafeCharactersMayReachAPath) {
    for (const char *good : {"MS-CP949", "UTF-8", "ISO_8859-1", "x.y", "...", "a..b", "Z"})
        EXPECT_TRUE(icv::valid_encoding_name(good)) << good;
    for (const char *bad :
         {"", ".", "..", "a/b", "/", "../x", "x%y", "a b", "a\\b", "\xEA\xB0\x80", "a\nb"})
        EXPECT_FALSE(icv::valid_encoding_name(bad)) << bad;
}

TEST(EncodingName, ModuleFileNamesBothWays) {
    EXPECT_EQ(icv::module_file_name("MS-CP949", "UTF-8"), "MS-CP949%UTF-8.so");
    EXPECT_EQ(icv::parse_module_file_name("MS-CP949%UTF-8.so"),
              (icv::EncodingPair{"MS-CP949", "UTF-8"}));
    for (const char *not_pair :
         {"MS-CP949%UTF-8", "UTF-8.so", "%UTF-8.so", "A%.so", "A%B%C.so", "A%..so", "a b%c.so"})
        EXPECT_FALSE(icv::parse_module_file_name(not_pair)) << not_pair;
}

TEST(ModuleLoader, ErrorsNameThePath) {
    try {
        icv::Module::load(fake_module_dir, "BROKEN", "UTF-8");
        ADD_FAILURE() << "loaded a module without _icv_iconvctl";
    } catch (const icv::LoadError &e) {
        EXPECT_STREQ(e.what(), ("module " + fake_module_dir +
                                "/BROKEN%UTF-8.so lacks the entry point _icv_iconvctl")
                                   .c_str());
    }
    EXPECT_THROW(icv::Module::load(module_dir, "..", "UTF-8"), icv::LoadError);
    EXPECT_THROW(icv::Module::load(module_dir, "MS-CP949", "NOTHING"), icv::LoadError);
}

class SlicedConversion : public testing::Test {
  protected:
    icv::Module module = icv::Module::load(module_dir, "MS-CP949", "UTF-8");
};

// Slices far smaller than the buffers: characters are cut by the ends of input slices and
// output slices fill up in the middle of the caller's room, and neither may show.
TEST_F(SlicedConversion, SliceEdgesAreInvisible) {
    const std::string input = read_file(examples_dir + "/sample.cp949.txt");
    const std::string expected = read_file(examples_dir + "/sample.utf8.txt");
    for (uint32_t limit : {3u, 5u, 64u}) {
        SCOPED_TRACE(limit);
        icv::Conversion conversion(module, 0, limit);
        std::string out(expected.size() + 16, '\0');
        const char *in = input.data();
        size_t in_left = input.size();
        char *o = out.data();
        size_t room = out.size();
        EXPECT_EQ(conversion.convert(&in, &in_left, &o, &room), 0u);
        EXPECT_EQ(in_left, 0u);
        EXPECT_EQ(std::string(out.data(), o), expected);
    }
}

TEST_F(SlicedConversion, RealEdgesAreStillReported) {
    icv::Conversion conversion(module, 0, 2);
    struct Case {
        std::string input;
        size_t room;
        int err;
        size_t in_left; // where the input stops
        std::string out;
    };
    const Case cases[] = {
        {"AAAA\xB0", 64, EINVAL, 1, "AAAA"},
        {"AAA\xA2\xE6"
         "B",
         64, EILSEQ, 3, "AAA"},
        {"AAAA\xB0\xA1", 5, E2BIG, 2, "AAAA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        std::string out(c.room, '\0');
        const char *in = c.input.data();
        size_t in_left = c.input.size();
        char *o = out.data();
        size_t room = out.size();
        errno = 0;
        EXPECT_EQ(conversion.convert(&in, &in_left, &o, &room), icv::CONVERT_FAILED);
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(in_left, c.in_left);
        EXPECT_EQ(std::string(out.data(), o), c.out);
        conversion.reset();
    }
}

TEST_F(SlicedConversion, FlagsReachTheOpen) {
    EXPECT_EQ(icv::Conversion(module).flags(), 0u);
    EXPECT_EQ(icv::Conversion(module, 0x0100).flags(), 0x0100u);
}

} // namespace
} // namespace icv_test

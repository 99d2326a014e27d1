// The loader library: names, module files and conversions fed in slices.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "host/conversion.h"
#include "host/encoding_name.h"
#include "host/module_loader.h"
#include "host/module_loader_core.h"
#include "test_support.h"

namespace icv_test {
namespace {

TEST(EncodingName, OnlySafeCharactersMayReachAPath) {
    for (const char *good : {"MS-CP949", "UTF-8", "ISO_8859-1", "x.y", "...", "a..b", "Z"})
        EXPECT_TRUE(icv::valid_encoding_name(good)) << good;
    // Only the whole names . and .. are refused, so ... and a..b pass above. The percent sign is
    // out because it parts the two names in a module file name.
    for (const char *bad :
         {"", ".", "..", "a/b", "/", "../x", "x%y", "a b", "a\\b", "\xEA\xB0\x80", "a\nb"})
        EXPECT_FALSE(icv::valid_encoding_name(bad)) << bad;
}

// The core that the gconv bridge links checks names by the same rule as the host.
TEST(EncodingName, TheCoreAgreesWithTheHost) {
    // The two checks are compared only with each other. Which answer is right comes from the test
    // above, whose lists hold these same names.
    for (const char *name : {"MS-CP949", "UTF-8", "x.y", "...", "Z", "", ".", "..", "a/b", "x%y",
                             "a b", "\xEA\xB0\x80", "a\nb"})
        EXPECT_EQ(icv::module_name_ok(name), icv::valid_encoding_name(name)) << name;
}

TEST(ModuleLoaderCore, PathsFromADirectoryAndTwoCheckedNames) {
    char path[32];
    EXPECT_EQ(icv::module_path(path, sizeof path, "lib", "MS-CP949", "UTF-8"), icv::LoadStatus::ok);
    EXPECT_STREQ(path, "lib/MS-CP949%UTF-8.so");
    EXPECT_EQ(icv::module_path(path, sizeof path, "", "A", "B"), icv::LoadStatus::ok);
    EXPECT_STREQ(path, "./A%B.so");
    EXPECT_EQ(icv::module_path(path, sizeof path, nullptr, "A", "B"), icv::LoadStatus::ok);
    EXPECT_STREQ(path, "./A%B.so");
    EXPECT_EQ(icv::module_path(path, sizeof path, "lib", "..", "B"), icv::LoadStatus::bad_name);
    EXPECT_EQ(icv::module_path(path, sizeof path, "lib", "A", "b/c"), icv::LoadStatus::bad_name);
    // "lib/A%B.so" needs 11 bytes with its NUL.
    EXPECT_EQ(icv::module_path(path, 11, "lib", "A", "B"), icv::LoadStatus::ok);
    EXPECT_EQ(icv::module_path(path, 10, "lib", "A", "B"), icv::LoadStatus::path_too_long);
    EXPECT_EQ(icv::module_path(path, 0, "lib", "A", "B"), icv::LoadStatus::path_too_long);
}

TEST(ModuleLoaderCore, OpenReportsWhyAndLeavesNothingLoaded) {
    // Starts as its own address, not null, so the null check below proves that a failed open
    // clears the handle.
    void *handle = &handle;
    icv::EntryPoints entry;
    const char *detail = nullptr;
    const std::string broken = fake_module_dir + "/BROKEN%UTF-8.so";
    EXPECT_EQ(icv::open_module(broken.c_str(), &handle, &entry, &detail),
              icv::LoadStatus::no_entry);
    EXPECT_STREQ(detail, "_icv_iconvctl");
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(entry.open, nullptr);
    EXPECT_EQ(icv::open_module("no-such-module.so", &handle, &entry, &detail),
              icv::LoadStatus::cannot_open);
    // dlopen looks for a name without a slash in the library search path. The ./ in the message
    // shows that the bare name was taken from the current directory instead.
    EXPECT_NE(std::string(detail).find("./no-such-module.so"), std::string::npos) << detail;

    const std::string good = module_dir + "/MS-CP949%UTF-8.so";
    ASSERT_EQ(icv::open_module(good.c_str(), &handle, &entry, nullptr), icv::LoadStatus::ok);
    EXPECT_NE(entry.iconvctl, nullptr);
    icv::close_module(handle);
}

TEST(EncodingName, ModuleFileNamesBothWays) {
    EXPECT_EQ(icv::module_file_name("MS-CP949", "UTF-8"), "MS-CP949%UTF-8.so");
    EXPECT_EQ(icv::parse_module_file_name("MS-CP949%UTF-8.so"),
              (icv::EncodingPair{"MS-CP949", "UTF-8"}));
    // In turn: no .so, no percent sign, an empty first name, an empty second name, two percent
    // signs, a second name that is a lone dot, and a space in the first name.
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
    // The length 11 keeps the NUL and the five bytes after it in the string. A check that stopped
    // at the NUL would see a good name, UTF-8.
    EXPECT_THROW(icv::Module::load(module_dir, std::string("UTF-8\0/../x", 11), "UTF-8"),
                 icv::LoadError);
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
    // Odd limits split two-byte characters: a slice of 3 bytes holds one whole character and the
    // first byte of the next.
    for (uint32_t limit : {3u, 5u, 64u}) {
        SCOPED_TRACE(limit);
        icv::Conversion conversion(module, 0, limit);
        // The 16 spare bytes keep a full buffer from being the reason to stop; the true length is
        // taken from o afterwards.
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
    // In the first case the text ends inside a character, so 1 byte is left. In the second the
    // pair A2 E6 is refused, and it and the B make 3. In the third the four letters leave 1 byte
    // of room, while the Hangul character needs 3 in UTF-8, so its 2 input bytes stay.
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
        // Cleared so that the value left by the case before cannot pass for this one's.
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
    // The value lies above the low 8 bits, so a flag word cut to one byte would come back as 0.
    EXPECT_EQ(icv::Conversion(module, 0x0100).flags(), 0x0100u);
}

} // namespace
} // namespace icv_test

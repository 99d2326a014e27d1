// icvconv against the C library's CP949 converter on a large real Korean text: the Korean
// message catalogues installed on this machine, made CP949. Nothing of it is kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "host/conversion.h"
#include "host/module_loader.h"
#include "tests/support/korean_catalogues.h"
#include "tests/support/libc_iconv.h"
#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

// Converts all of `in` with the C library's iconv, or nothing when it refuses any of it.
std::optional<std::string> libc_convert(icv_test::LibcIconv &cd, const std::string &in) {
    icv_test::LibcResult r = cd.convert(in);
    if (r.err != 0) return std::nullopt;
    return std::move(r.out);
}

bool module_accepts(icv::Conversion &conversion, const std::string &cp949) {
    char out[64];
    const char *in = cp949.data();
    size_t in_left = cp949.size();
    char *o = out;
    size_t room = sizeof out;
    bool ok = conversion.convert(&in, &in_left, &o, &room) != icv::CONVERT_FAILED && in_left == 0;
    conversion.reset();
    return ok;
}

size_t utf8_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

TEST(KoreanCorpus, SameAsTheCLibraryWhereBothAccept) {
    const std::string utf8 = icv_test::korean_messages_utf8();
    if (utf8.size() < 100000) GTEST_SKIP() << "no Korean message catalogues";

    icv_test::LibcIconv to_cp949("CP949", "UTF-8");
    icv_test::LibcIconv from_cp949("UTF-8", "CP949");
    if (!to_cp949.available() || !from_cp949.available())
        GTEST_SKIP() << "the C library has no CP949 converter";
    icv::Module module = icv::Module::load(module_dir, "MS-CP949", "UTF-8");
    icv::Conversion conversion(module);

    // Character by character: keep those that both converters take.
    std::map<std::string, std::optional<std::string>> seen; // UTF-8 -> CP949 if both accept
    std::string cp949;
    size_t skipped = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = std::min(utf8_length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        std::string ch = utf8.substr(i, n);
        i += n;
        auto [it, fresh] = seen.try_emplace(ch);
        if (fresh) {
            std::optional<std::string> bytes = libc_convert(to_cp949, ch);
            if (bytes && !bytes->empty() && module_accepts(conversion, *bytes)) it->second = bytes;
        }
        if (it->second)
            cp949 += *it->second;
        else
            ++skipped;
    }
    std::optional<std::string> expected = libc_convert(from_cp949, cp949);
    ASSERT_TRUE(expected);
    RecordProperty("cp949_bytes", std::to_string(cp949.size()));
    RecordProperty("characters_skipped", std::to_string(skipped));
    // Nearly all of the text is kept, and it is more than one input buffer.
    EXPECT_LT(skipped * 1000, utf8.size());
    EXPECT_GT(cp949.size(), size_t{1} << 20);

    TempDir dir;
    write_file(dir / "corpus.cp949", cp949);
    for (const char *buffer : {"--buffer-size=1048576", "--buffer-size=4093"}) {
        SCOPED_TRACE(buffer);
        RunResult r = run({icvconv, buffer, (dir / "corpus.cp949").string()});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        ASSERT_EQ(r.out.size(), expected->size());
        EXPECT_TRUE(r.out == *expected);
    }
}

} // namespace
} // namespace icv_test

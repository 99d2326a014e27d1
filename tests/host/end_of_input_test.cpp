// Input that ends inside a character: an error without a policy, the policy's output with one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

struct EndCase {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
};

void check(const EndCase &c) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.input));
    RunResult r = icvconv_pipe(c.args, c.input);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

TEST(IcvconvEndOfInput, TruncatedLastCharacterUnderEachPolicy) {
    const std::string truncated = "A\xB0";
    const EndCase cases[] = {
        {{},
         truncated,
         1,
         "A",
         "icvconv: (standard input):1: incomplete character at byte 1 (0xB0)\n"},
        {{"-c"}, truncated, 0, "A", ""},
        {{"-t", "utf-8//IGNORE"}, truncated, 0, "A", ""},
        {{"--replace"}, truncated, 0, "A\xEF\xBF\xBD", ""},
        {{"--hex"}, truncated, 0, "AIL--B0", ""},
        {{"--flags=0x200"}, truncated, 0, "AIL--B0", ""},
        {{"--hex", "--buffer-size=1"}, truncated, 0, "AIL--B0", ""},
        {{"-c", "--hex"}, truncated, 0, "A", ""}, // dropping comes first, as elsewhere
        {{"-c"}, "x\ny\xB0", 0, "x\ny", ""},
        // What the conversion still held comes first: an unfinished hex form.
        {{"--hex", "--from-hex"}, "abIL-\xB0", 0, "abIL-IL--B0", ""},
        {{"--from-hex"},
         "ab\nIL-\xB0",
         1,
         "ab\nIL-",
         "icvconv: (standard input):2: incomplete character at byte 6 (0xB0)\n"},
    };
    for (const EndCase &c : cases)
        check(c);
}

TEST(IcvconvEndOfInput, UnderAPolicyTheOutputFileIsKept) {
    TempDir dir;
    write_file(dir / "in.txt", "A\xB0");
    write_file(dir / "out.txt", "old");
    RunResult r =
        icvconv_run({"--replace", "-o", (dir / "out.txt").string(), (dir / "in.txt").string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out.txt"), "A\xEF\xBF\xBD");
    // Without one the run fails and the file stays.
    RunResult failed = icvconv_run({"-o", (dir / "out.txt").string(), (dir / "in.txt").string()});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(read_file(dir / "out.txt"), "A\xEF\xBF\xBD");
}

// The same through the UTF-8 to CP949 module: the policies are the module's, not CP949's.
TEST(IcvconvEndOfInput, TruncatedUtf8Character) {
    const std::string truncated = "A\xE3\x81";
    const std::vector<std::string> reverse = {
        "--module-dir", host_test_module_dir, "-f", "UTF-8", "-t", "MS-CP949"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), reverse.begin(), reverse.end());
        return more;
    };
    const EndCase cases[] = {
        {with({}), truncated, 1, "A",
         "icvconv: (standard input):1: incomplete character at byte 1 (0xE3 0x81)\n"},
        {with({"-c"}), truncated, 0, "A", ""},
        {with({"--replace"}), truncated, 0, "A?", ""},
        {with({"--hex"}), truncated, 0, "AIL--E3IL--81", ""},
    };
    for (const EndCase &c : cases)
        check(c);
}

} // namespace
} // namespace icv_test

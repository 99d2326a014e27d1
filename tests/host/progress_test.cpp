// --progress: a live line on a terminal, a summary elsewhere, and messages on lines of their own.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host/progress.h"
#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

TEST(ProgressFormat, SizesAndDurations) {
    EXPECT_EQ(icv::format_size(0), "0 bytes");
    EXPECT_EQ(icv::format_size(812), "812 bytes");
    EXPECT_EQ(icv::format_size((1 << 20) - 1), "1048575 bytes");
    EXPECT_EQ(icv::format_size(1 << 20), "1.0 MiB");
    EXPECT_EQ(icv::format_size(uint64_t{3} << 30), "3072.0 MiB");
    EXPECT_EQ(icv::format_duration(0.04), "0.0 s");
    EXPECT_EQ(icv::format_duration(59.9), "59.9 s");
    EXPECT_EQ(icv::format_duration(60.2), "1:00");
    EXPECT_EQ(icv::format_duration(3599.4), "59:59");
    EXPECT_EQ(icv::format_duration(3723), "1:02:03");
}

TEST(ProgressFormat, Lines) {
    const uint64_t MiB = 1 << 20;
    EXPECT_EQ(icv::progress_line("f", 3 * MiB, 12 * MiB, 2.0, false),
              "icvconv: f: 3.0 MiB of 12.0 MiB (25%), 1.5 MiB/s, 2.0 s elapsed, about 6.0 s left");
    EXPECT_EQ(icv::progress_line("f", 12 * MiB, 12 * MiB, 80.0, true),
              "icvconv: f: 12.0 MiB of 12.0 MiB (100%), 0.1 MiB/s, 1:20 elapsed");
    EXPECT_EQ(icv::progress_line("f", 0, 0, 0.01, true),
              "icvconv: f: 0 bytes of 0 bytes (100%), 0.0 s elapsed");
    // A stream of unknown size, and a start too short for a rate or an estimate.
    EXPECT_EQ(icv::progress_line("(standard input)", 812, std::nullopt, 0.5, false),
              "icvconv: (standard input): 812 bytes, 0.0 MiB/s, 0.5 s elapsed");
    EXPECT_EQ(icv::progress_line("f", 0, 812, 0.01, false),
              "icvconv: f: 0 bytes of 812 bytes (0%), 0.0 s elapsed");
}

// Standard error is a pipe here, as in a log: one summary line, no carriage returns.
TEST(IcvconvProgress, SummaryWhenStandardErrorIsNoTerminal) {
    TempDir dir;
    fs::path small = dir / "small.txt";
    write_file(small, read_file(sample_cp949));
    fs::path big = dir / "big.txt";
    write_file(big, repeat(read_file(sample_cp949), 4000));
    const std::string size = std::to_string(read_file(sample_cp949).size());
    struct Case {
        std::vector<std::string> args;
        std::string input; // on standard input when not empty
        std::string line;  // a regular expression
    };
    const Case cases[] = {
        {{"--progress", small.string()},
         "",
         small.string() + ": " + size + " bytes of " + size +
             " bytes \\(100%\\)(, [0-9.]+ MiB/s)?, [0-9.]+ s elapsed"},
        {{"--progress", big.string()},
         "",
         big.string() + ": 1\\.2 MiB of 1\\.2 MiB \\(100%\\)(, [0-9.]+ MiB/s)?, [0-9.]+ s elapsed"},
        {{"--progress=lines", small.string()},
         "",
         small.string() + ": " + size + " bytes of " + size + " bytes \\(100%\\).* elapsed"},
        {{"--progress"},
         read_file(sample_cp949),
         "\\(standard input\\): " + size + " bytes(, [0-9.]+ MiB/s)?, [0-9.]+ s elapsed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult r = c.input.empty() ? icvconv_run(c.args) : icvconv_pipe(c.args, c.input);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(std::regex_match(r.err, std::regex("icvconv: " + c.line + "\n"))) << r.err;
    }
}

TEST(IcvconvProgress, OnATerminalTheLineEndsBeforeAMessage) {
    TempDir dir;
    fs::path file = dir / "broken.txt";
    write_file(file, repeat(read_file(sample_cp949), 4000) + "\xA2\xE6");
    RunOptions terminal;
    terminal.stderr_terminal = true;
    RunResult r = icvconv_run({"--progress", file.string()}, terminal);
    EXPECT_EQ(r.exit_status, 1);
    // The message is the last line; the progress line before it names the file too.
    size_t at = r.err.rfind("icvconv: " + file.string() + ":");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err[0], '\r') << r.err;                          // drawn in place
    EXPECT_EQ(r.err[at - 1], '\n') << r.err;                     // ended before the message
    EXPECT_EQ(r.err.find('\r', at), std::string::npos) << r.err; // and not drawn again
    EXPECT_NE(r.err.find("illegal input at byte", at), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

} // namespace
} // namespace icv_test

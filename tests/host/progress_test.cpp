// --progress: a live line on a terminal, a summary elsewhere, and messages on lines of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

TEST(ProgressFormat, LinesFitTheTerminal) {
    const uint64_t MiB = 1 << 20;
    const std::string name = "/tmp/icvconv-test.ABCDEF/a-rather-long-file-name-for-a-terminal.txt";
    struct Case {
        unsigned columns;
        bool last;
        std::string line;
    };
    const Case cases[] = {
        {200, false,
         "icvconv: " + name +
             ": 3.0 MiB of 12.0 MiB (25%), 1.5 MiB/s, 2.0 s elapsed, about 6.0 s left"},
        // The rate goes first, then the name gives way down to a few columns.
        {80, false,
         "icvconv: ...nal.txt: 3.0 MiB of 12.0 MiB (25%), 2.0 s elapsed, about 6.0 s left"},
        {80, true,
         "icvconv: ...a-terminal.txt: 3.0 MiB of 12.0 MiB (25%), 1.5 MiB/s, 2.0 s elapsed"},
        // While converting, the time elapsed before the sizes; in the summary, the sizes first.
        {60, false, "icvconv: ...-name-for-a-terminal.txt: 25%, about 6.0 s left"},
        {60, true, "icvconv: ...l.txt: 3.0 MiB of 12.0 MiB (25%), 2.0 s elapsed"},
        {40, false, "icvconv: ....txt: 25%, about 6.0 s left"},
        {40, true, "icvconv: ...nal.txt: 25%, 2.0 s elapsed"},
        {30, false, "icvconv: ...terminal.txt: 25%"},
        {20, false, "icvconv: /tmp/icvco"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + (c.last ? " columns, summary" : " columns"));
        std::string line = icv::progress_line(name, 3 * MiB, 12 * MiB, 2.0, c.last, c.columns);
        EXPECT_EQ(line, c.line);
        EXPECT_LT(line.size(), c.columns);
    }
    // Wide characters take two columns and are never cut; a name cannot send escapes or bytes
    // that are not UTF-8 to the terminal.
    EXPECT_EQ(icv::progress_line("\xED\x95\x9C\xEA\xB8\x80\xED\x8C\x8C\xEC\x9D\xBC.txt", 812,
                                 std::nullopt, 0.01, false, 30),
              "icvconv: ...\xEC\x9D\xBC.txt: 812 bytes");
    EXPECT_EQ(icv::printable_name("a\033[2J\r\n\xB0\xA1\xEA\xB0\x80\xED\xA0\x80\x7F"),
              "a?[2J????\xEA\xB0\x80????");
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

// What a terminal shows for what a progress line writes: carriage returns, line ends and
// "clear to the end of the line"; `widest` is the farthest column written to.
struct Screen {
    std::vector<std::string> lines{""};
    size_t widest = 0;
};

Screen render(const std::string &bytes) {
    Screen screen;
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string &line = screen.lines.back();
        if (bytes[i] == '\r') {
            column = 0;
        } else if (bytes[i] == '\n') {
            screen.lines.emplace_back();
            column = 0;
        } else if (bytes.compare(i, 3, "\033[K") == 0) {
            line.resize(column);
            i += 2;
        } else {
            EXPECT_NE(bytes[i], '\033') << "an escape other than clearing the line";
            if (column < line.size())
                line[column] = bytes[i];
            else
                line.push_back(bytes[i]);
            screen.widest = std::max(screen.widest, ++column);
        }
    }
    return screen;
}

// The line drawn last: the text after the last carriage return, without the clearing.
std::string last_drawn(const std::string &bytes) {
    std::string line = bytes.substr(bytes.rfind('\r') + 1);
    if (size_t at = line.find("\033[K"); at != std::string::npos) line.erase(at, 3);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

TEST(IcvconvProgress, OnATerminalTheLineFitsAndLeavesNothingBehind) {
    TempDir dir;
    // Slow enough for a few redraws: every byte becomes a hex form.
    fs::path file = dir / "a-rather-long-file-name-for-a-narrow-terminal.txt";
    write_file(file, std::string(4 << 20, '\xFF'));
    struct Case {
        unsigned columns;
        std::optional<unsigned> later; // the terminal is resized to this while icvconv runs
    };
    for (const Case &c : {Case{80, {}}, Case{40, {}}, Case{80, 40}}) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns" +
                     (c.later ? ", then " + std::to_string(*c.later) : ""));
        RunOptions terminal;
        terminal.stderr_terminal = true;
        terminal.terminal_columns = c.columns;
        terminal.columns_later = c.later;
        terminal.stdout_append_to = "/dev/null";
        RunResult r = icvconv_run({"--progress", "--hex", file.string()}, terminal);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        Screen screen = render(r.err);
        EXPECT_LT(screen.widest, c.columns) << r.err;
        EXPECT_GT(std::count(r.err.begin(), r.err.end(), '\r'), 1) << "no redraw: " << r.err;
        // The summary, and nothing of longer lines before it.
        ASSERT_EQ(screen.lines.size(), 2u) << r.err;
        const std::string summary = last_drawn(r.err);
        EXPECT_EQ(screen.lines[0], summary);
        EXPECT_NE(summary.find("100%"), std::string::npos) << summary;
        EXPECT_NE(summary.find(" elapsed"), std::string::npos) << summary;
        EXPECT_LT(summary.size(), c.later.value_or(c.columns)) << summary;
        EXPECT_EQ(screen.lines[1], "");
    }
}

} // namespace
} // namespace icv_test

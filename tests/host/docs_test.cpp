// The README's examples, run as they stand, and the manual page, rendered from the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

const std::string readme = ICV_SOURCE_DIR "/README.md";
const std::string man_page = ICV_BUILD_MAN_PAGE;

struct Example {
    std::string command;
    std::string expected; // "…" stands for any text within a line
};

struct Block {
    int line;
    std::vector<Example> examples;
};

// The ```console blocks: "$ COMMAND" lines, each followed by what it writes.
std::vector<Block> console_blocks(const std::string &markdown) {
    std::vector<Block> blocks;
    std::istringstream in(markdown);
    std::string line;
    Block *block = nullptr;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!block && line == "```console") {
            blocks.push_back({number, {}});
            block = &blocks.back();
        } else if (block && line == "```") {
            block = nullptr;
        } else if (block && line.rfind("$ ", 0) == 0) {
            block->examples.push_back({line.substr(2), ""});
        } else if (block && !block->examples.empty()) {
            block->examples.back().expected += line + "\n";
        }
    }
    return blocks;
}

bool matches(const std::string &expected, const std::string &actual) {
    std::string pattern;
    for (size_t i = 0; i < expected.size();) {
        if (expected.compare(i, 3, "…") == 0) {
            pattern += "[^\n]*";
            i += 3;
            continue;
        }
        char c = expected[i++];
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return std::regex_match(actual, std::regex(pattern));
}

TEST(Readme, ExamplesGiveWhatTheReadmeShows) {
    std::vector<Block> blocks = console_blocks(read_file(readme));
    ASSERT_GE(blocks.size(), 8u);
    RunOptions options;
    options.env["PATH"] = fs::path(icvconv).parent_path().string() + ":/usr/bin:/bin";
    options.env["ICV_MODULE_DIR"] = module_dir;
    options.env["LC_ALL"] = "C.UTF-8";
    // One session, as a reader who follows the README has it.
    TempDir dir;
    fs::copy(examples_dir, dir / "examples");
    options.cwd = dir.path().string();
    for (const Block &block : blocks) {
        SCOPED_TRACE("README.md line " + std::to_string(block.line));
        for (const Example &example : block.examples) {
            SCOPED_TRACE(example.command);
            RunResult r = run({"/bin/bash", "-c", "exec 2>&1\n" + example.command}, options);
            std::string out = r.out;
            if (!out.empty() && out.back() != '\n') out += '\n'; // before the next prompt
            EXPECT_TRUE(matches(example.expected, out)) << "got:\n" << out;
        }
    }
}

TEST(ManPage, RendersFromTheBuildTreeWithoutWarnings) {
    ASSERT_TRUE(fs::exists(man_page)) << man_page;
    EXPECT_EQ(read_file(man_page), read_file(ICV_SOURCE_DIR "/host/icvconv.1"));
    RunOptions options;
    options.env["MANWIDTH"] = "80";
    options.env["LC_ALL"] = "C.UTF-8";
    RunResult r = run({"/usr/bin/man", "--warnings", "-l", man_page}, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // It says what --help says: every bit of the flags word, every exit status. (Spaces are
    // collapsed, undoing the justification.)
    std::string text_out = std::regex_replace(r.out, std::regex(" +"), " ");
    for (const char *text : {"NUL_IGNORE", "INVALID_REPLACE", "ILLEGAL_DROP", "ILLEGAL_TO_HEX",
                             "ILLEGAL_FROM_HEX", "NON_ID_DROP", "NON_ID_TO_HEX", "NON_ID_FROM_HEX",
                             "NON_ID_TRANSLIT", "EXIT STATUS", "Everything was converted, but"})
        EXPECT_NE(text_out.find(text), std::string::npos) << text;
    // And the version that --version gives.
    RunResult version = icvconv_run({"--version"});
    EXPECT_NE(read_file(man_page).find("\"" + version.out.substr(0, version.out.size() - 1) + "\""),
              std::string::npos)
        << version.out;
}

} // namespace
} // namespace icv_test

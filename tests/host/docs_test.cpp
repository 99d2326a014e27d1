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

// The manual page's EXAMPLES: the same "$ COMMAND" lines between .EX and .EE, with the few
// escapes that the page uses undone.
std::string unescape_troff(std::string line) {
    static const std::pair<std::string, std::string> escapes[] = {
        {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""}, {"\\e", "\\"}};
    std::string out;
    for (size_t i = 0; i < line.size();) {
        bool replaced = false;
        for (const auto &[from, to] : escapes)
            if (line.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                replaced = true;
                break;
            }
        if (!replaced) out += line[i++];
    }
    return out;
}

std::vector<Block> man_page_examples(const std::string &troff) {
    std::string markdown;
    std::istringstream in(troff);
    std::string line;
    bool in_example = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line == ".EX") {
            in_example = true;
            markdown += "```console\n";
        } else if (line == ".EE") {
            in_example = false;
            markdown += "```\n";
        } else {
            markdown += (in_example ? unescape_troff(line) : std::string()) + "\n";
        }
    }
    return console_blocks(markdown); // line numbers stay those of the page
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

// Runs the blocks as one session, as a reader who follows the document has it.
void run_session(const std::string &document, const std::vector<Block> &blocks) {
    RunOptions options;
    options.env["PATH"] = fs::path(icvconv).parent_path().string() + ":/usr/bin:/bin";
    options.env["ICV_MODULE_DIR"] = module_dir;
    options.env["LC_ALL"] = "C.UTF-8";
    TempDir dir;
    fs::copy(examples_dir, dir / "examples");
    options.cwd = dir.path().string();
    for (const Block &block : blocks) {
        SCOPED_TRACE(document + " line " + std::to_string(block.line));
        for (const Example &example : block.examples) {
            SCOPED_TRACE(example.command);
            RunResult r = run({"/bin/bash", "-c", "exec 2>&1\n" + example.command}, options);
            std::string out = r.out;
            if (!out.empty() && out.back() != '\n') out += '\n'; // before the next prompt
            EXPECT_TRUE(matches(example.expected, out)) << "got:\n" << out;
        }
    }
}

TEST(Readme, ExamplesGiveWhatTheReadmeShows) {
    std::vector<Block> blocks = console_blocks(read_file(readme));
    ASSERT_GE(blocks.size(), 4u);
    run_session("README.md", blocks);
}

TEST(ManPage, ExamplesGiveWhatThePageShows) {
    std::vector<Block> blocks = man_page_examples(read_file(ICV_SOURCE_DIR "/host/icvconv.1"));
    ASSERT_GE(blocks.size(), 5u);
    run_session("host/icvconv.1", blocks);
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

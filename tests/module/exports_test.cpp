// What the built shared object shows the outside: its exported symbols and its run-time needs.
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs cmd through the shell and returns its standard output, one entry per line. A popen that
// fails gives an empty list; a command that exits non-zero puts a marker ahead of its output.
std::vector<std::string> run_lines(const std::string &cmd) {
    std::vector<std::string> lines;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return lines;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    // The exit status is known only here, after the output is read. Inserted at the front, the
    // marker is the first thing a caller's loop meets.
    if (pclose(p) != 0) lines.insert(lines.begin(), "<command failed>");
    return lines;
}

// Keeps spaces and shell characters in a path literal; a path that itself holds a single quote
// would end the quoting early.
std::string quoted(const char *path) {
    return std::string("'") + path + "'";
}

} // namespace

// Both pair modules export the same names.
class Exports : public ::testing::TestWithParam<const char *> {};

INSTANTIATE_TEST_SUITE_P(Modules, Exports,
                         ::testing::Values(ICV_MODULE_PATH, ICV_REVERSE_MODULE_PATH),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // The index follows the order of the Values list, so reordering that
                             // list swaps the names.
                             return std::string(info.index == 0 ? "Forward" : "Reverse");
                         });

TEST_P(Exports, ExactlyTheModuleInterface) {
    std::set<std::string> names;
    for (const std::string &line : run_lines("nm -D --defined-only " + quoted(GetParam()))) {
        ASSERT_NE(line, "<command failed>");
        // "address type name", the name possibly carrying a version suffix.
        const size_t sp = line.rfind(' ');
        std::string name = line.substr(sp + 1);
        // A name such as "f@@V" is cut to "f"; without an '@', find returns npos and the whole
        // name stays.
        name = name.substr(0, name.find('@'));
        names.insert(name);
    }
    const std::set<std::string> expected = {
        "_icv_open",      "_icv_open_attr",      "_icv_iconv",
        "_icv_close",     "_icv_iconvstr",       "_icv_iconvctl",
        "_generic_iconv", "_generic_iconv_open", "_generic_iconv_close",
        "cp949_desc",     "utf8_desc",           "uhang_uni_tbl",
        "uni_uhang_tbl",
    };
    // Comparing whole sets makes an extra export fail as well as a missing one.
    EXPECT_EQ(names, expected);
}

TEST_P(Exports, NeedsOnlyTheCLibrary) {
    if (std::string(ICV_SANITIZE_BUILD) != "")
        GTEST_SKIP() << "a sanitizer build links its run-time library";
    std::vector<std::string> needed;
    for (const std::string &line : run_lines("readelf -d " + quoted(GetParam()))) {
        ASSERT_NE(line, "<command failed>");
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const size_t open = line.find('['), close = line.find(']');
        // For "[libc.so.6]" the brackets lie ten apart, so the nine characters between them are
        // taken.
        needed.push_back(line.substr(open + 1, close - open - 1));
    }
    EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});
}

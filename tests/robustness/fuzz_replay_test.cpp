// Replays the seed corpora and the saved crash inputs of every fuzz target through the same
// checks that the fuzz targets run.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"

namespace {

using Check = std::string (*)(const uint8_t *, size_t);

struct Target {
    const char *name;
    Check check;
};

// Each pair's targets, in the binary that links that pair.
const Target TARGETS[] = {
#if defined(ICV_FUZZ_PAIR_reverse)
    {"reverse", check_reverse},
#else
    {"streaming", check_streaming},
    {"iconvstr", check_iconvstr},
    {"hex_restore", check_hex_restore},
    {"composition", check_composition},
#endif
};

// The regular files of a directory, dot files left out; none when it does not exist.
std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return files;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

void PrintTo(const Target &t, std::ostream *os) {
    *os << t.name;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

} // namespace

TEST_P(FuzzReplay, SeedsAndRegressionsHold) {
    const Target &t = GetParam();
    size_t replayed = 0;
    for (const char *kind : {"corpus", "regressions"})
        for (const std::string &file :
             files_in(std::string(ICV_FUZZ_DIR) + "/" + kind + "/" + t.name)) {
            const std::string data = read_file(file);
            EXPECT_EQ(t.check(reinterpret_cast<const uint8_t *>(data.data()), data.size()), "")
                << file;
            ++replayed;
        }
    EXPECT_GT(replayed, 0u) << "no seeds for " << t.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(TARGETS),
                         [](const ::testing::TestParamInfo<Target> &info) {
                             return std::string(info.param.name);
                         });

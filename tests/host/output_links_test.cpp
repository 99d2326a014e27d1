// icvconv -o through symbolic links in a sticky world-writable directory: a link is followed
// where the system would follow it for any program (fs.protected_symlinks), never where writing
// through it with `cat >` would be refused, and what is written lands in the file that was
// opened, with the temporary file beside the link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <fstream>
#include <string>
#include <vector>

#include "run_as_nobody.h"
#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

enum class Runner { root, nobody };
constexpr unsigned OTHER_USER = 1234; // neither root nor nobody, with no entry of its own

struct LinkCase {
    const char *name;
    Runner runner;
    bool link_by_runner; // else by another user (nobody for root, OTHER_USER for nobody)
    bool dangling;       // the link names a file that does not exist yet
    bool followed;
};

void PrintTo(const LinkCase &c, std::ostream *os) {
    *os << c.name;
}

class StickyLinks : public RunAsNobody, public testing::WithParamInterface<LinkCase> {
  protected:
    void SetUp() override {
        RunAsNobody::SetUp();
        if (IsSkipped()) return;
        std::ifstream setting("/proc/sys/fs/protected_symlinks");
        int protection = 0;
        setting >> protection;
        if (protection != 1)
            GTEST_SKIP() << "NOT TESTED: fs.protected_symlinks is " << protection
                         << ", not 1, so the system follows every link; set it to 1 "
                            "(sysctl fs.protected_symlinks=1) to run this test";
    }
};

TEST_P(StickyLinks, AreFollowedOnlyWhereTheSystemFollowsThem) {
    const LinkCase &c = GetParam();
    unsigned runner = c.runner == Runner::root ? 0 : uid_;
    unsigned owner = c.link_by_runner ? runner : c.runner == Runner::root ? uid_ : OTHER_USER;
    fs::path shared = dir_ / "shared", targets = dir_ / "targets";
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    fs::create_directory(targets);
    ASSERT_EQ(chown(targets.c_str(), runner, runner == 0 ? 0 : gid_), 0);
    fs::path target = targets / (c.dangling ? "new.txt" : "file.txt");
    if (!c.dangling) {
        write_file(target, "old");
        ASSERT_EQ(chown(target.c_str(), runner, runner == 0 ? 0 : gid_), 0);
    }
    fs::path link = shared / "link";
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), owner, owner == 0 ? 0 : gid_), 0);

    std::vector<std::string> args = {"-o", link.string(), sample_.string()};
    RunResult r = c.runner == Runner::root ? icvconv_run(args) : run_as_nobody(args);
    if (c.followed) {
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(read_file(target), read_file(sample_utf8));
    } else {
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.err, "icvconv: " + link.string() + ": Permission denied\n");
        if (c.dangling)
            EXPECT_FALSE(fs::exists(target));
        else
            EXPECT_EQ(read_file(target), "old");
    }
    // The link stays a link, and nothing else is left in either directory.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(names_in(shared), std::vector<std::string>{"link"});
    EXPECT_EQ(names_in(targets), c.followed || !c.dangling
                                     ? std::vector<std::string>{target.filename()}
                                     : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    , StickyLinks,
    testing::Values(LinkCase{"RootThroughAnotherUsersLink", Runner::root, false, false, false},
                    LinkCase{"RootThroughAnotherUsersDanglingLink", Runner::root, false, true,
                             false},
                    LinkCase{"RootThroughItsOwnLink", Runner::root, true, false, true},
                    LinkCase{"RootThroughItsOwnDanglingLink", Runner::root, true, true, true},
                    LinkCase{"NobodyThroughItsOwnLink", Runner::nobody, true, false, true},
                    LinkCase{"NobodyThroughItsOwnDanglingLink", Runner::nobody, true, true, true},
                    LinkCase{"NobodyThroughAnotherUsersLink", Runner::nobody, false, false, false}),
    [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace icv_test

// icvconv -o through symbolic links in a sticky world-writable directory: a link is followed
// where the system would follow it for any program (fs.protected_symlinks), never where writing
// through it with `cat >` would be refused, and what is written lands in the file that was
// opened, with the temporary file beside the link.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Runs as root and as nobody where the system protects links in sticky directories.
class ProtectedLinks : public RunAsNobody {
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

class StickyLinks : public ProtectedLinks, public testing::WithParamInterface<LinkCase> {};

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

    struct stat before {};
    stat(target.c_str(), &before);

    std::vector<std::string> args = {"-o", link.string(), sample_.string()};
    RunResult r = c.runner == Runner::root ? icvconv_run(args) : run_as_nobody(args);
    if (c.followed) {
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(read_file(target), read_file(sample_utf8));
        // Written into the file that was opened, not replaced by one made through a path.
        struct stat after {};
        stat(target.c_str(), &after);
        if (!c.dangling) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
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

// Another user swaps a name in the shared directory between a file of its own and a link to
// root's file, while root writes to that name: root's file is never reached.
TEST_F(ProtectedLinks, ALinkSwappedInDuringTheRunIsNeverFollowed) {
    fs::path shared = dir_ / "shared", secret = dir_ / "secret";
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    fs::create_directory(secret);
    chmod(secret.c_str(), 0700);
    fs::path victim = secret / "victim";
    write_file(victim, "root's");
    struct stat before {};
    ASSERT_EQ(stat(victim.c_str(), &before), 0);
    fs::path name = shared / "name";
    const std::string file = (shared / "file").string(), link = (shared / "link").string();

    pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        if (setgid(gid_) != 0 || setuid(uid_) != 0) _exit(1);
        for (;;) {
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd >= 0) close(fd);
            rename(file.c_str(), name.c_str());
            (void)!symlink(victim.c_str(), link.c_str());
            rename(link.c_str(), name.c_str());
        }
    }
    for (int i = 0; i < 40; ++i)
        icvconv_run({"-o", name.string(), sample_cp949});
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    struct stat after {};
    ASSERT_EQ(stat(victim.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(victim), "root's");
    EXPECT_EQ(names_in(secret), std::vector<std::string>{"victim"});
}

} // namespace
} // namespace icv_test

// icvconv -o: what becomes of the output file, its links, owner and mode, and of the temporary
// files, whatever happens to the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_as_nobody.h"
#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link is reported as itself and not as its target. When the call fails
// the test is marked failed and the zeroed struct is returned, so a caller's comparisons then run
// against zeros.
struct stat stat_of(const fs::path &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Looks for the marker anywhere in the name, because a temporary name starts with a dot and the
// output's own name, as in ".out.txt.icvconv-" plus a suffix.
bool has_temp_files(const fs::path &dir) {
    for (const std::string &name : names_in(dir))
        if (name.find(".icvconv-") != std::string::npos) return true;
    return false;
}

TEST(IcvconvOutput, OntoItsOwnInputReplacesItOnlyOnSuccess) {
    TempDir dir;
    fs::path file = dir / "text.txt";
    write_file(file, read_file(sample_cp949));
    // 0640 is neither the 0600 that mkstemp gives nor the 0644 usual under umask 022, so finding
    // it afterwards shows that the mode was carried over.
    chmod(file.c_str(), 0640);
    RunResult ok = icvconv_run({"-o", file.string(), file.string()});
    EXPECT_EQ(ok.exit_status, 0) << ok.err;
    EXPECT_EQ(read_file(file), read_file(sample_utf8));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    // Comparing the whole listing checks two things at once: the file is still there, and no
    // temporary file stayed beside it.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"text.txt"});

    // Illegal input: the original stays whole and the temporary file is gone.
    const std::string bad = "before\xA2\xE6"
                            "after";
    // The literal above is in two pieces because a hex escape takes every hex digit that follows:
    // "\xE6after" would be read as the single escape \xE6af and then "ter".
    write_file(file, bad);
    RunResult failed = icvconv_run({"--output", file.string(), file.string()});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(read_file(file), bad);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"text.txt"});
    EXPECT_NE(failed.err.find(file.string() + ": left as it was"), std::string::npos) << failed.err;

    // A new file is created; one in a directory that does not exist cannot be.
    RunResult created = icvconv_run({"-o", (dir / "new.txt").string(), sample_cp949});
    EXPECT_EQ(created.exit_status, 0) << created.err;
    EXPECT_EQ(read_file(dir / "new.txt"), read_file(sample_utf8));
    RunResult nowhere = icvconv_run({"-o", (dir / "no/such/dir.txt").string(), sample_cp949});
    EXPECT_EQ(nowhere.exit_status, 2);
    EXPECT_NE(nowhere.err.find("no/such/dir.txt"), std::string::npos) << nowhere.err;

    // "-o -" is standard output.
    RunResult dash = icvconv_run({"-o", "-", sample_cp949});
    EXPECT_EQ(dash.exit_status, 0) << dash.err;
    EXPECT_EQ(dash.out, read_file(sample_utf8));
}

// A rename would give h1 a new inode and leave h2 with the old text, so a file with more than one
// link has to be rewritten through its existing inode.
TEST(IcvconvOutput, HardLinkedFileIsWrittenInPlace) {
    TempDir dir;
    fs::path h1 = dir / "h1", h2 = dir / "h2";
    write_file(h1, read_file(sample_cp949));
    fs::create_hard_link(h1, h2);
    ino_t inode = stat_of(h1).st_ino;
    RunResult r = icvconv_run({"-o", h1.string(), h1.string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(h1), read_file(sample_utf8));
    EXPECT_EQ(read_file(h2), read_file(sample_utf8)); // the other name sees the new content
    EXPECT_EQ(stat_of(h1).st_ino, inode);
    EXPECT_EQ(stat_of(h1).st_nlink, 2u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"h1", "h2"}));

    // A failed run leaves both names with the old content.
    write_file(h1, "old\xA2\xE6");
    // Output and input have different paths but share one inode, so truncating h2 before the
    // conversion has succeeded would also empty the input.
    RunResult failed = icvconv_run({"-o", h2.string(), h1.string()});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(read_file(h2), "old\xA2\xE6");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"h1", "h2"}));
}

// Uses a hard-linked file because only the in-place route has a copy back that can fail. The test
// then reads the name of the kept copy out of the message and checks that --recover finishes from
// it.
TEST(IcvconvOutput, FailedCopyBackNamesTheFileThatKeepsTheResult) {
    TempDir dir;
    fs::path h1 = dir / "h1", h2 = dir / "h2";
    write_file(h1, read_file(sample_cp949));
    fs::create_hard_link(h1, h2);
    RunOptions failing;
    failing.env["LD_PRELOAD"] = ICV_FAIL_FTRUNCATE;
    // A sanitizer's runtime would otherwise insist on coming first.
    const char *asan = std::getenv("ASAN_OPTIONS");
    // The option goes last so that it overrides an earlier setting of the same name. The null
    // check is needed because a std::string cannot be built from the null pointer that getenv
    // returns for an unset variable.
    failing.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    RunResult r = icvconv_run({"-o", h1.string(), h1.string()}, failing);
    EXPECT_EQ(r.exit_status, 1);
    const std::string said = "icvconv: " + h1.string() +
                             ": cannot copy the converted text back: Input/output error; it is "
                             "kept in ";
    // rfind with position 0 matches only at the start, which makes it a prefix test. It is an
    // ASSERT because the substr below relies on the prefix being there and would throw if the
    // message were shorter than it.
    ASSERT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    size_t line_end = r.err.find('\n');
    // The path is what lies between the prefix and the end of the first line: with a prefix of 90
    // characters and the newline at index 120, it is the 30 characters from index 90.
    std::string kept = r.err.substr(said.size(), line_end - said.size());
    EXPECT_EQ(fs::path(kept).parent_path(), dir.path());
    EXPECT_EQ(read_file(kept), read_file(sample_utf8));
    EXPECT_EQ(r.err.substr(line_end + 1), "icvconv: " + h1.string() +
                                              ": it is now partly old and partly new; 'icvconv "
                                              "--recover " +
                                              h1.string() + "' completes the copy\n");

    // Which it does, from the aside copy.
    RunResult recovered = icvconv_run({"--recover", h1.string()});
    // Only the damaged file is named on the command line; icvconv finds the kept copy itself, and
    // the message checked next must give the same path as the first run did.
    EXPECT_EQ(recovered.exit_status, 0) << recovered.err;
    EXPECT_EQ(recovered.err, "icvconv: " + h1.string() +
                                 ": a copy back into it was cut short; completing it from " + kept +
                                 "\n");
    EXPECT_EQ(read_file(h1), read_file(sample_utf8));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"h1", "h2"}));
    // Repeating the recovery is harmless: with the kept copy gone there is nothing to do, and that
    // counts as success.
    RunResult again = icvconv_run({"--recover", h1.string()});
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(again.err, "icvconv: " + h1.string() + ": no copy back to complete\n");
}

// Renaming over the path given would turn the link into a regular file and leave its target old,
// so the links must be resolved before the output is put in place.
TEST(IcvconvOutput, SymbolicLinksAreFollowedEvenWhenTheyDangle) {
    TempDir dir;
    write_file(dir / "real.txt", "old");
    fs::create_symlink("real.txt", dir / "link.txt");
    RunResult existing = icvconv_run({"-o", (dir / "link.txt").string(), sample_cp949});
    EXPECT_EQ(existing.exit_status, 0) << existing.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_file(dir / "real.txt"), read_file(sample_utf8));

    // A dangling link, through a second link: the file it names is created.
    fs::create_directory(dir / "sub");
    // Each relative target counts from the directory of its own link: first leads to sub/hop, and
    // hop's "new.txt" then means sub/new.txt, not new.txt beside first.
    fs::create_symlink("sub/hop", dir / "first");
    fs::create_symlink("new.txt", dir / "sub/hop");
    RunResult dangling = icvconv_run({"-o", (dir / "first").string(), sample_cp949});
    EXPECT_EQ(dangling.exit_status, 0) << dangling.err;
    EXPECT_TRUE(fs::is_symlink(dir / "first"));
    EXPECT_TRUE(fs::is_symlink(dir / "sub/hop"));
    EXPECT_EQ(read_file(dir / "sub/new.txt"), read_file(sample_utf8));
    EXPECT_EQ(names_in(dir / "sub"), (std::vector<std::string>{"hop", "new.txt"}));
}

TEST(IcvconvOutput, AnotherUsersFileKeepsItsOwner) {
    if (geteuid() != 0 || !nobody_uid()) GTEST_SKIP() << "needs root to own another's file";
    TempDir dir;
    fs::path file = dir / "theirs.txt";
    write_file(file, read_file(sample_cp949));
    ASSERT_EQ(chown(file.c_str(), *nobody_uid(), 65534), 0);
    chmod(file.c_str(), 0604);
    ino_t inode = stat_of(file).st_ino;
    RunResult r = icvconv_run({"-o", file.string(), file.string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(file), read_file(sample_utf8));
    struct stat after = stat_of(file);
    EXPECT_EQ(after.st_uid, *nobody_uid());
    // The unchanged inode shows that the file was written in place; a replacement renamed over it
    // would have a new one.
    EXPECT_EQ(after.st_ino, inode);
    // The mask drops the file type bits from st_mode: 0100604 & 07777 is 0604.
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"theirs.txt"});
}

// The user owns the file but may not add names to its directory, which rules out both a temporary
// file there and a rename. The aside copy has to go to TMPDIR and the text back into the same
// inode.
TEST_F(RunAsNobody, FileInADirectoryTheUserCannotWrite) {
    fs::path file = dir_ / "mine.txt";
    write_file(file, read_file(sample_cp949));
    ASSERT_EQ(chown(file.c_str(), uid_, gid_), 0);
    fs::path tmp = dir_ / "tmp";
    fs::create_directory(tmp);
    // Set separately because the mode of a newly created directory is cut by the umask; with 022
    // it would be 0755 and the unprivileged run could not write there.
    chmod(tmp.c_str(), 0777);
    RunOptions options;
    options.env["TMPDIR"] = tmp.string();
    ino_t inode = stat_of(file).st_ino;
    RunResult r = run_as_nobody({"-o", file.string(), file.string()}, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(file), read_file(sample_utf8));
    EXPECT_EQ(stat_of(file).st_ino, inode);
    EXPECT_TRUE(names_in(tmp).empty()); // the aside copy went there and is gone

    // A new file cannot be made there.
    RunResult created =
        run_as_nobody({"-o", (dir_ / "new.txt").string(), sample_.string()}, options);
    EXPECT_EQ(created.exit_status, 2);
    EXPECT_NE(
        created.err.find("cannot create " + (dir_ / "new.txt").string() + ": Permission denied"),
        std::string::npos)
        << created.err;
}

TEST_F(RunAsNobody, ReadOnlyFileIsRefused) {
    fs::path sub = dir_ / "sub";
    fs::create_directory(sub);
    // Owning the directory means the user could rename a new file over the read-only one, since
    // rename does not look at the target's mode. The refusal must therefore come from checking the
    // file itself.
    ASSERT_EQ(chown(sub.c_str(), uid_, gid_), 0);
    fs::path file = sub / "read-only.txt";
    write_file(file, "old");
    ASSERT_EQ(chown(file.c_str(), uid_, gid_), 0);
    chmod(file.c_str(), 0444);
    RunResult r = run_as_nobody({"-o", file.string(), sample_.string()});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "icvconv: " + file.string() + ": Permission denied\n");
    EXPECT_EQ(read_file(file), "old");
    EXPECT_EQ(names_in(sub), std::vector<std::string>{"read-only.txt"});
}

// In a sticky directory a rename over another user's file is not allowed; writing the file in
// place is, where its mode lets the user write it.
TEST_F(RunAsNobody, AnotherUsersFileInAStickyDirectory) {
    // 01777 is the sticky bit 01000 plus write permission for everybody, so a temporary file can
    // be made here although the rename is barred.
    chmod(dir_.path().c_str(), 01777);
    fs::path file = dir_ / "shared.txt";
    write_file(file, read_file(sample_cp949));
    chmod(file.c_str(), 0666);
    RunResult r = run_as_nobody({"-o", file.string(), file.string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(file), read_file(sample_utf8));
    // Still root's file: one replaced by the unprivileged run would belong to that user.
    EXPECT_EQ(stat_of(file).st_uid, 0u);
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"shared.txt"});
}

// A run that waits on a FIFO for its input, with -o: it can be stopped while its temporary file
// exists.
class InterruptedRun : public testing::Test {
  protected:
    void SetUp() override {
        fifo_ = dir_ / "input.fifo";
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        write_file(out_, "old");
    }

    // Starts icvconv, feeds it a line and waits until its temporary file is there.
    std::unique_ptr<Child> start() {
        auto child = std::make_unique<Child>(
            std::vector<std::string>{icvconv, "-o", out_.string(), fifo_.string()});
        // The temporary file comes first; then icvconv opens the FIFO and waits for input.
        for (int i = 0; i < 500 && !has_temp_files(dir_.path()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait above ends after 500 rounds of 10 ms, about 5 s. This is an EXPECT because
        // ASSERT macros return without a value and cannot be used in a function that returns one.
        EXPECT_TRUE(has_temp_files(dir_.path()));
        // Opening a FIFO for writing blocks until a reader has it open, so past this line icvconv
        // has reached its input. The descriptor stays open because closing it would give end of
        // file and let the run finish by itself.
        writer_ = open(fifo_.c_str(), O_WRONLY);
        EXPECT_GE(writer_, 0);
        EXPECT_EQ(::write(writer_, "line\n", 5), 5);
        return child;
    }

    void TearDown() override {
        // A test that closes the writer itself sets writer_ back to -1, so that the descriptor is
        // not closed twice.
        if (writer_ >= 0) close(writer_);
    }

    // Must be declared before out_, whose initializer uses it; members are initialized in the
    // order of declaration.
    TempDir dir_;
    fs::path fifo_;
    fs::path out_ = dir_ / "out.txt";
    int writer_ = -1;
};

TEST_F(InterruptedRun, EverySignalThatEndsTheRunRemovesTheTemporaryFile) {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGPIPE,
                    SIGRTMIN}) {
        SCOPED_TRACE(sig);
        auto child = start();
        kill(child->pid(), sig);
        RunResult ended = child->wait();
        // Closed only after the child has ended, and before the next start() overwrites writer_
        // and would lose the descriptor.
        close(writer_);
        writer_ = -1;
        // The run must be seen to die of the signal itself, not to exit with a status, so that its
        // parent can tell what ended it.
        EXPECT_EQ(ended.signal, sig);
        EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"input.fifo", "out.txt"}));
        EXPECT_EQ(read_file(out_), "old");
    }
}

// SIGKILL cannot be caught, so no cleanup can run and the temporary file stays behind.
TEST_F(InterruptedRun, AFileLeftByAKilledRunSaysWhatItIsAndTripsNoLaterRun) {
    auto child = start();
    kill(child->pid(), SIGKILL);
    child->wait();
    close(writer_);
    writer_ = -1;
    std::vector<std::string> left = names_in(dir_.path());
    // The three are the leftover, input.fifo and out.txt. The leftover is expected first, as its
    // leading dot sorts before letters. ASSERT guards the indexing of left[0].
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].rfind(".out.txt.icvconv-", 0), 0u) << left[0];
    EXPECT_EQ(read_file(out_), "old");

    RunResult later = icvconv_run({"-o", out_.string(), sample_cp949});
    EXPECT_EQ(later.exit_status, 0) << later.err;
    EXPECT_EQ(read_file(out_), read_file(sample_utf8));
}

// With -o, a run that cannot read every input leaves the output as it was and writes nothing
// at all; to standard output the inputs that can be read are still converted.
TEST(IcvconvOutput, SeveralInputsWithOneMissingLeaveTheFileAsItWas) {
    TempDir dir;
    fs::path out = dir / "out.txt";
    write_file(out, "old");
    const std::string missing = (dir / "missing.txt").string();
    // The missing file stands between two readable ones, so text converted from the first input
    // would show up in out.txt if it were written before all inputs had been checked.
    RunResult r = icvconv_run({"-o", out.string(), sample_cp949, missing, sample_cp949});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(read_file(out), "old");
    EXPECT_EQ(r.err, "icvconv: " + missing + ": No such file or directory\nicvconv: " +
                         out.string() + ": left as it was, since not every input can be read\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

// Converting a file while appending to it would feed the output back in as input, so that input is
// refused before anything is written.
TEST(IcvconvOutput, StandardOutputAppendingToAnInputIsRefused) {
    TempDir dir;
    fs::path f = dir / "f.txt";
    const std::string original = read_file(sample_cp949);
    write_file(f, original);
    RunOptions append;
    append.stdout_append_to = f.string();
    RunResult self = icvconv_run({f.string()}, append);
    EXPECT_EQ(self.exit_status, 2);
    EXPECT_EQ(self.err, "icvconv: " + f.string() + ": input file is output file\n");
    EXPECT_EQ(read_file(f), original);

    // The other inputs are converted; standard input is checked as well.
    RunResult others = icvconv_run({sample_cp949, f.string()}, append);
    EXPECT_EQ(others.exit_status, 2);
    // The sample was converted and appended, while f.txt itself was skipped: its old bytes are
    // followed by one converted sample and nothing more.
    EXPECT_EQ(read_file(f), original + read_file(sample_utf8));
    append.stdin_from = f.string();
    // No path is given for this input, so the match with standard output has to come from the open
    // descriptors and not from comparing names.
    RunResult redirected = icvconv_run({"-"}, append);
    EXPECT_EQ(redirected.exit_status, 2);
    EXPECT_EQ(redirected.err, "icvconv: (standard input): input file is output file\n");
}

} // namespace
} // namespace icv_test

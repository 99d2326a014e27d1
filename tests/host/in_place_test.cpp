// icvconv -i: each file converted into itself with the guarantees of -o, past the files that
// fail, with a summary and the status of the worst file; --backup; a BOM in each file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_as_nobody.h"
#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

// Apart from the usage errors, the tests write small files into a temporary directory, run icvconv
// as a child process inside it, and then compare exit status, messages, file contents and often
// inodes or the names left behind. The two samples are read once and shared: one is the usual
// input, the other the exact text expected from it, so they must stay counterparts. Inodes and
// hard links tell a file that was replaced by a rename from one that was rewritten in place, which
// contents alone cannot show.
const std::string cp949 = read_file(sample_cp949);
const std::string utf8 = read_file(sample_utf8);

// Uses lstat, so a symbolic link would give its own inode, not its target's. A failed lstat is
// recorded without stopping the test, and the zeroed struct then makes the result 0.
ino_t inode_of(const fs::path &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// icvconv ARGS in `dir`, so that messages name the files as given.
RunResult in_dir(const TempDir &dir, std::vector<std::string> args, RunOptions options = {}) {
    // Replaces any cwd the caller set; the other options, such as the environment, pass through.
    // The caller's RunOptions is a copy and stays unchanged.
    options.cwd = dir.path().string();
    return icvconv_run(std::move(args), options);
}

// The failing operands stand between good ones, so last.txt is converted only if the run gets past
// all three failures.
TEST(IcvconvInPlace, GoesOnPastFilesThatFail) {
    TempDir dir;
    write_file(dir / "good.txt", cp949);
    write_file(dir / "linked.txt", cp949);
    // The second link rules out a rename: a new file under the name linked.txt would leave
    // other-name.txt with the old text.
    fs::create_hard_link(dir / "linked.txt", dir / "other-name.txt");
    ino_t linked = inode_of(dir / "linked.txt");
    write_file(dir / "bad.txt", "x\xA2\xE6y");
    // The space in the name checks that the suggested find command quotes it.
    fs::create_directory(dir / "sub dir");
    write_file(dir / "last.txt", cp949);
    RunResult r = in_dir(
        dir, {"-i", "good.txt", "missing.txt", "linked.txt", "bad.txt", "sub dir", "last.txt"});
    // The missing file and the directory give 2, which outranks the 1 for illegal input in
    // bad.txt.
    EXPECT_EQ(r.exit_status, 2);
    // Messages come in the order of the operands, with the summary last. The 3 left are bad.txt
    // with illegal input, and missing.txt and the directory, which cannot be read; other-name.txt
    // was not an operand and is not counted.
    EXPECT_EQ(r.err, "icvconv: missing.txt: No such file or directory\n"
                     "icvconv: bad.txt:1: illegal input at byte 1 (0xA2 0xE6)\n"
                     "icvconv: in CP949 these bytes are the euro sign, which MS-CP949 leaves "
                     "out: convert with -f CP949 to map it\n"
                     "icvconv: bad.txt: left as it was\n"
                     "icvconv: sub dir: is a directory; to convert every file under it: find "
                     "'sub dir' -type f -exec icvconv -i {} + (with the same options)\n"
                     "icvconv: 6 files: 3 converted, 3 left as they were (1 with illegal input, 2 "
                     "that cannot be read)\n");
    EXPECT_EQ(read_file(dir / "good.txt"), utf8);
    EXPECT_EQ(read_file(dir / "last.txt"), utf8);
    EXPECT_EQ(read_file(dir / "bad.txt"), "x\xA2\xE6y");
    // The hard-linked file keeps its inode, and its other name sees the new content.
    EXPECT_EQ(read_file(dir / "other-name.txt"), utf8);
    EXPECT_EQ(inode_of(dir / "linked.txt"), linked);
    // The full listing also shows that no temporary file stays behind and that missing.txt was not
    // created.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"bad.txt", "good.txt", "last.txt", "linked.txt",
                                        "other-name.txt", "sub dir"}));
}

// The worst status is not the highest number: the cases rank 0 below 3, 3 below 1, and 1 below 2.
// The last case meets 1, 2 and 3 in that order and must end with 2.
TEST(IcvconvInPlace, StatusIsThatOfTheWorstFile) {
    struct Case {
        std::vector<std::string> files;
        int status;
        std::string summary;
    };
    // From UTF-8 to CP949: é has no counterpart, 0xFF is illegal.
    const Case cases[] = {
        {{"plain"}, 0, "1 file: 1 converted"},
        {{"plain", "accent"}, 3, "2 files: 2 converted (1 with characters that MS-CP949 lacks)"},
        {{"accent", "illegal", "plain"},
         1,
         "3 files: 2 converted (1 with characters that MS-CP949 lacks), 1 left as it was (1 with "
         "illegal input)"},
        {{"illegal", "missing", "accent"},
         2,
         "3 files: 1 converted (1 with characters that MS-CP949 lacks), 2 left as they were (1 "
         "with illegal input, 1 that cannot be read)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.files));
        // Each case needs a new directory, because -i changes accent and a later case would start
        // from converted text.
        TempDir dir;
        write_file(dir / "plain", "plain\n");
        write_file(dir / "accent", "caf\xC3\xA9\n");
        write_file(dir / "illegal", "a\xFF\n");
        // With -s a character that the target lacks does not stop the file: accent still counts as
        // converted and only raises the status to 3.
        std::vector<std::string> args = {"-s", "-f", "UTF-8", "-t", "MS-CP949", "-i"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        RunResult r = in_dir(dir, args);
        EXPECT_EQ(r.exit_status, c.status);
        // Only the end is compared, since the messages about single files come before the summary
        // and differ from case to case.
        EXPECT_TRUE(r.err.ends_with("icvconv: " + c.summary + "\n")) << r.err;
        EXPECT_EQ(read_file(dir / "plain"), "plain\n");
        EXPECT_EQ(read_file(dir / "illegal"), "a\xFF\n");
    }
}

// A file named twice, or under two hard links, would be converted twice.
TEST(IcvconvInPlace, SameFileIsConvertedOnce) {
    TempDir dir;
    write_file(dir / "a.txt", cp949);
    write_file(dir / "h1", cp949);
    fs::create_hard_link(dir / "h1", dir / "h2");
    // Both repeats come after the first use of their file: one is the same path spelled
    // differently, the other a second link to the same inode. A second conversion would read the
    // new UTF-8 text as CP949.
    RunResult r = in_dir(dir, {"-i", "a.txt", "h1", "./a.txt", "h2"});
    EXPECT_EQ(r.exit_status, 0);
    // The messages show each name as it was given, "./a.txt" included. Repeats are counted apart
    // from converted files and do not raise the status.
    EXPECT_EQ(r.err, "icvconv: ./a.txt: converted already in this run (under this name or "
                     "another); not converted again\n"
                     "icvconv: h2: converted already in this run (under this name or another); "
                     "not converted again\n"
                     "icvconv: 4 files: 2 converted, 2 converted already\n");
    EXPECT_EQ(read_file(dir / "a.txt"), utf8);
    EXPECT_EQ(read_file(dir / "h2"), utf8);
}

TEST(IcvconvInPlace, UsageErrors) {
    const std::vector<std::string> cases[] = {
        {"-i", "-o", "out.txt", "in.txt"},
        {"-i", "-o", "-", "in.txt"},
        {"-i"},
        {"-i", "-"},
        {"-i", "--recover", "in.txt"},
        {"--backup=.orig", "in.txt"},
        {"-i", "--backup=", "in.txt"},
        {"-i", "--backup=/x", "in.txt"},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        RunResult r = icvconv_run(args);
        EXPECT_EQ(r.exit_status, 2);
        // No in.txt is set up here, and a file that cannot be read also gives 2, so the status
        // alone proves little. The closing hint is what shows that the command line was rejected.
        EXPECT_TRUE(r.err.ends_with("Try 'icvconv --help' for more information.\n")) << r.err;
    }
}

TEST(IcvconvInPlace, BackupKeepsTheOriginal) {
    TempDir dir;
    // One link: the converted text is renamed into place and the backup is the old file.
    write_file(dir / "single.txt", cp949);
    // Set before the run so that the check on the backup's mode has a definite value to find.
    chmod((dir / "single.txt").c_str(), 0640);
    ino_t single = inode_of(dir / "single.txt");
    // Two links: the file is written in place and the backup is a copy.
    write_file(dir / "linked.txt", cp949);
    fs::create_hard_link(dir / "linked.txt", dir / "link2.txt");
    ino_t linked = inode_of(dir / "linked.txt");
    // Taken before the run: a plain copy would carry the time it was made, and the backup must
    // show the original's.
    fs::file_time_type written = fs::last_write_time(dir / "linked.txt");
    write_file(dir / "bad.txt", "\xFF");
    RunResult r = in_dir(dir, {"-i", "--backup=.orig", "single.txt", "linked.txt", "bad.txt"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(read_file(dir / "single.txt"), utf8);
    EXPECT_EQ(read_file(dir / "single.txt.orig"), cp949);
    // The same inode as before the run: the old file itself lives on under the backup name, and
    // its mode comes with it.
    EXPECT_EQ(inode_of(dir / "single.txt.orig"), single);
    EXPECT_EQ(fs::status(dir / "single.txt.orig").permissions(), fs::perms(0640));
    EXPECT_EQ(read_file(dir / "link2.txt"), utf8);
    EXPECT_EQ(inode_of(dir / "linked.txt"), linked);
    EXPECT_EQ(read_file(dir / "linked.txt.orig"), cp949);
    EXPECT_EQ(fs::last_write_time(dir / "linked.txt.orig"), written);
    // No backup of a file that was left as it was.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"bad.txt", "link2.txt", "linked.txt", "linked.txt.orig",
                                        "single.txt", "single.txt.orig"}));

    // A second run would overwrite the originals with converted text: refused.
    RunResult again = in_dir(dir, {"-i", "--backup=.orig", "single.txt"});
    // single.txt now holds UTF-8 and its backup CP949, so the two differ and the file is refused
    // before anything is changed.
    EXPECT_EQ(again.exit_status, 2);
    EXPECT_EQ(again.err,
              "icvconv: single.txt.orig: is there already and differs from single.txt; remove "
              "it, or choose another suffix for --backup\n"
              "icvconv: single.txt: left as it was\n"
              "icvconv: 1 file: 0 converted, 1 left as it was (1 that cannot be replaced)\n");
    EXPECT_EQ(read_file(dir / "single.txt"), utf8);
    EXPECT_EQ(read_file(dir / "single.txt.orig"), cp949);
}

TEST(IcvconvInPlace, BackupLeftByARunCutShortIsKept) {
    TempDir dir;
    // A copy of the file's content, and a link to the file itself (what a run killed between
    // making the backup and replacing the file leaves behind).
    write_file(dir / "copied.txt", cp949);
    // Equal in content to copied.txt, so it is accepted as the backup, unlike one that differs.
    write_file(dir / "copied.txt.bak", cp949);
    write_file(dir / "linked.txt", cp949);
    // This backup shares the inode of linked.txt. Writing in place, as is done for other
    // hard-linked files, would convert the backup too and lose the original.
    fs::create_hard_link(dir / "linked.txt", dir / "linked.txt.bak");
    RunResult r = in_dir(dir, {"-i", "--backup=.bak", "copied.txt", "linked.txt"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    for (const char *name : {"copied.txt", "linked.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(dir / name), utf8);
        EXPECT_EQ(read_file(dir / (std::string(name) + ".bak")), cp949);
    }
    // One link left means linked.txt was replaced by a new file, while linked.txt.bak kept the old
    // inode and text.
    EXPECT_EQ(fs::hard_link_count(dir / "linked.txt"), 1u);
}

TEST(IcvconvInPlace, CopyBackCutShortIsCompletedNotConvertedAgain) {
    TempDir dir;
    write_file(dir / "h1", cp949);
    fs::create_hard_link(dir / "h1", dir / "h2"); // which makes -i copy back
    RunOptions failing;
    // The preloaded library makes the copy back into h1 fail midway. It is set only for the first
    // run; the second runs without it.
    failing.env["LD_PRELOAD"] = ICV_FAIL_FTRUNCATE;
    const char *asan = std::getenv("ASAN_OPTIONS");
    // AddressSanitizer refuses to start when another library is loaded ahead of it, so that check
    // is turned off. The caller's own options are kept in front, and an unset variable counts as
    // empty.
    failing.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    RunResult cut = in_dir(dir, {"-i", "--backup=.orig", "h1"}, failing);
    EXPECT_EQ(cut.exit_status, 1);
    EXPECT_NE(cut.err.find("h1: it is now partly old and partly new"), std::string::npos)
        << cut.err;
    // The backup has to be whole before h1 is touched, since h1 itself is now a mixture.
    EXPECT_EQ(read_file(dir / "h1.orig"), cp949);

    RunResult next = in_dir(dir, {"-i", "--backup=.orig", "h1", "h2"});
    // Status 2 although both names end up with complete text: h1 is completed, and h2, being the
    // same file, counts as converted already.
    EXPECT_EQ(next.exit_status, 2);
    EXPECT_NE(next.err.find("icvconv: h1: holds the converted text of the run that was cut short, "
                            "which is now complete; it was not converted again\n"),
              std::string::npos)
        << next.err;
    EXPECT_TRUE(
        next.err.ends_with("icvconv: 2 files: 0 converted, 1 converted already, 1 completed "
                           "from a run cut short\n"))
        << next.err;
    // Read through the other link, this shows that the shared inode was completed in place and
    // converted exactly once.
    EXPECT_EQ(read_file(dir / "h2"), utf8);
    EXPECT_EQ(read_file(dir / "h1.orig"), cp949);
}

TEST(IcvconvInPlace, BomOfEachFile) {
    const std::string bom = "\xEF\xBB\xBF";
    TempDir dir;
    write_file(dir / "start", bom + "a\r\n");
    // Past the start of a file the same three bytes are an ordinary character, which MS-CP949
    // lacks: -s writes "?" for it, and the status becomes 3.
    write_file(dir / "middle", "a" + bom + "\n");
    write_file(dir / "alone", bom);
    RunResult r =
        in_dir(dir, {"-s", "-f", "UTF-8", "-t", "MS-CP949", "-i", "start", "middle", "alone"});
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_EQ(read_file(dir / "start"), "a\r\n");
    EXPECT_EQ(read_file(dir / "middle"), "a?\n");
    EXPECT_EQ(read_file(dir / "alone"), "");

    // Back to UTF-8, each file with a BOM, except the one that is empty.
    RunResult back = in_dir(dir, {"--add-bom", "-i", "start", "middle", "alone"});
    EXPECT_EQ(back.exit_status, 0) << back.err;
    EXPECT_EQ(read_file(dir / "start"), bom + "a\r\n");
    // The "?" stays: the first run lost that character, and --add-bom only puts a BOM at the
    // start.
    EXPECT_EQ(read_file(dir / "middle"), bom + "a?\n");
    EXPECT_EQ(read_file(dir / "alone"), "");
}

// Root reads any file: the unreadable one is unreadable for "nobody".
TEST_F(RunAsNobody, InPlaceGoesOnPastAnUnreadableFile) {
    TempDir dir;
    // The user needs to own the directory too, because converting in place creates and renames
    // files in it.
    chown(dir.path().c_str(), uid_, gid_);
    for (const char *name : {"a.txt", "secret.txt", "b.txt"}) {
        write_file(dir / name, cp949);
        chown((dir / name).c_str(), uid_, gid_);
    }
    // Mode 0 shuts out even the owner, so the file stays unreadable although it belongs to the
    // user running icvconv.
    chmod((dir / "secret.txt").c_str(), 0);
    RunOptions options;
    options.cwd = dir.path().string();
    RunResult r = run_as_nobody({"-i", "a.txt", "secret.txt", "b.txt"}, options);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "icvconv: secret.txt: Permission denied\n"
                     "icvconv: 3 files: 2 converted, 1 left as it was (1 that cannot be read)\n");
    EXPECT_EQ(read_file(dir / "a.txt"), utf8);
    EXPECT_EQ(read_file(dir / "b.txt"), utf8);
    // Read by the test process itself, which needs root's rights to open a file of mode 0.
    EXPECT_EQ(read_file(dir / "secret.txt"), cp949);
}

} // namespace
} // namespace icv_test

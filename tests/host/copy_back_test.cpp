// The copy back of -o (the mode for hard-linked files, other users' files and files with ACLs):
// killed at any moment it leaves the file old, new, or completed by the next run with a message;
// on a full disk it leaves the file as it was.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

// The record that a running copy back keeps beside the file.
fs::path record_of(const fs::path &file) {
    return file.parent_path() / ("." + file.filename().string() + ".icvconv-recover");
}

TEST(CopyBack, KilledAtAnyMomentLeavesTheFileWholeOrCompletedWithAMessage) {
    TempDir dir;
    fs::path file = dir / "f.txt", link = dir / "link.txt";
    // Big enough that the copy back takes a while: 24 MiB in, 30 MiB out.
    const size_t times = (24 << 20) / read_file(sample_cp949).size();
    const std::string old_text = repeat(read_file(sample_cp949), times);
    const std::string new_text = repeat(read_file(sample_utf8), times);
    unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int completed = 0, mixed = 0;
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        write_file(file, old_text);
        fs::remove(link);
        fs::create_hard_link(file, link); // which makes -o copy back
        Child child({icvconv, "-o", file.string(), file.string()});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(record_of(file)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_TRUE(fs::exists(record_of(file))) << "no copy back seen";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 25000));
        kill(child.pid(), SIGKILL);
        child.wait();

        std::string now = read_file(file);
        if (!fs::exists(record_of(file))) {
            // Killed before the record, or after the copy was whole on disk.
            EXPECT_TRUE(now == old_text || now == new_text) << now.size() << " bytes of a mix";
            continue;
        }
        ++completed;
        if (now != old_text && now != new_text) ++mixed;
        // Every other run, the next -o run completes it; else --recover does.
        RunResult next = run % 2 == 0 ? icvconv_run({"-o", file.string(), file.string()})
                                      : icvconv_run({"--recover", file.string()});
        EXPECT_EQ(next.exit_status, run % 2 == 0 ? 2 : 0) << next.err;
        EXPECT_EQ(next.err.rfind("icvconv: " + file.string() +
                                     ": a copy back into it was cut short; completing it from ",
                                 0),
                  0u)
            << next.err;
        EXPECT_EQ(read_file(file), new_text);
        EXPECT_EQ(read_file(link), new_text);
        EXPECT_FALSE(fs::exists(record_of(file)));
    }
    // Not checked, since the moments are random: how often the test met a half-done copy.
    RecordProperty("completed", completed);
    RecordProperty("mixed", mixed);
    std::printf("copy backs completed by a later run: %d, of which mixed before: %d\n", completed,
                mixed);
}

// A record is trusted only when it is this user's or root's, no one else may change it, and it
// names the very file; any other is left alone, and so is the file.
TEST(CopyBack, ARecordThatCannotBeTrustedIsLeftAlone) {
    TempDir dir;
    fs::path file = dir / "f.txt", aside = dir / ".f.txt.icvconv-ABCDEF";
    write_file(file, "old");
    write_file(aside, "planted");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    auto record = [&](ino_t ino) {
        return "icvconv copy back\ninto " + std::to_string(st.st_dev) + " " + std::to_string(ino) +
               "\nsize 7\nfrom " + aside.filename().string() + "\n";
    };
    struct Case {
        const char *name;
        std::string text;
        mode_t mode;
        bool by_nobody;
        std::string said;
    };
    const std::string shown = record_of(file).string() + ": left alone, since it ";
    std::vector<Case> cases = {
        {"another file", record(st.st_ino + 1), 0600, false,
         shown + "tells of another file than " + file.string()},
        {"not a record", "icvconv copy back\nnonsense\n", 0600, false,
         shown + "is no record of icvconv's"},
        {"writable by others", record(st.st_ino), 0666, false, shown + "is another user's"},
    };
    if (geteuid() == 0 && nobody_uid())
        cases.push_back(
            {"another user's", record(st.st_ino), 0600, true, shown + "is another user's"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(record_of(file), c.text);
        chmod(record_of(file).c_str(), c.mode);
        if (c.by_nobody) {
            ASSERT_EQ(chown(record_of(file).c_str(), *nobody_uid(), 65534), 0);
        }
        RunResult r = icvconv_run({"--recover", file.string()});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "icvconv: " + c.said + "\nicvconv: " + file.string() +
                             ": no copy back to complete\n");
        EXPECT_EQ(read_file(file), "old");
        fs::remove(record_of(file));
    }
}

// A file system with room for the file and its aside copy, not for the file at its new size.
TEST(CopyBack, AFullDiskLeavesTheFileAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "NOT TESTED: needs root to mount a small file system";
    TempDir dir;
    fs::path mount_point = dir / "small";
    fs::create_directory(mount_point);
    // 1 MiB of Hangul in, 1.5 MiB out: 2.5 MiB fit, 3 MiB do not.
    ASSERT_EQ(mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=2816k"), 0)
        << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount_point};
    fs::path file = mount_point / "f.txt";
    const std::string old_text = repeat(repeat("\xB0\xA1", 511) + "\r\n", 1024);
    const std::string new_text = repeat(repeat("\xEA\xB0\x80", 511) + "\r\n", 1024);
    // With fallocate, and as on a file system without it.
    RunOptions without;
    without.env["LD_PRELOAD"] = ICV_NO_FALLOCATE;
    const char *asan = std::getenv("ASAN_OPTIONS");
    without.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    for (const RunOptions &options : {RunOptions{}, without}) {
        SCOPED_TRACE(options.env.empty() ? "fallocate" : "no fallocate");
        write_file(file, old_text);
        fs::create_hard_link(file, mount_point / "link.txt");
        RunResult r = icvconv_run({"-o", file.string(), file.string()}, options);
        EXPECT_EQ(r.exit_status, 1);
        const std::string said = "icvconv: " + file.string() +
                                 ": left as it was, since the converted text cannot be copied "
                                 "back into it: No space left on device; it is kept in ";
        ASSERT_EQ(r.err.rfind(said, 0), 0u) << r.err;
        std::string kept = r.err.substr(said.size(), r.err.size() - said.size() - 1);
        EXPECT_EQ(read_file(file), old_text);
        EXPECT_EQ(fs::file_size(file), old_text.size());
        EXPECT_EQ(read_file(kept), new_text);
        EXPECT_EQ(names_in(mount_point),
                  (std::vector<std::string>{fs::path(kept).filename(), "f.txt", "link.txt"}));
        fs::remove(kept);
        fs::remove(mount_point / "link.txt");
    }
}

} // namespace
} // namespace icv_test

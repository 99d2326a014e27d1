// Modules are code that runs in icvconv: a module directory or module file that others may change
// is refused, and a set-user-ID run loads only the installed modules.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {
namespace {

namespace fs = std::filesystem;

const std::string module_name = "MS-CP949%UTF-8.so";

TEST(IcvconvModuleTrust, ModulesThatOthersMayChangeAreRefused) {
    struct Case {
        const char *what;
        fs::perms dir;
        fs::perms file;
        bool nobody_owns_dir; // the directory belongs to another user
        std::string refused;  // what the message says of the refused path; empty: converts
    };
    const fs::perms rwxr_xr_x = fs::perms(0755), rw_r__r__ = fs::perms(0644);
    const Case cases[] = {
        {"owner's alone", rwxr_xr_x, rw_r__r__, false, ""},
        {"group-writable directory", fs::perms(0775), rw_r__r__, false,
         "module directory DIR can be written by its group"},
        {"sticky world-writable directory, as /tmp", fs::perms(01777), rw_r__r__, false,
         "module directory DIR can be written by anyone"},
        {"world-writable module", rwxr_xr_x, fs::perms(0646), false,
         "module DIR/" + module_name + " can be written by anyone"},
        {"group-writable module", rwxr_xr_x, fs::perms(0664), false,
         "module DIR/" + module_name + " can be written by its group"},
        {"directory of another user", rwxr_xr_x, rw_r__r__, true,
         "module directory DIR belongs to user"},
    };
    const std::optional<unsigned> nobody = nobody_uid();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.nobody_owns_dir && (geteuid() != 0 || !nobody)) {
            ADD_FAILURE() << "needs root and the user nobody";
            continue;
        }
        TempDir tmp;
        const fs::path dir = tmp / "modules";
        fs::create_directory(dir);
        fs::copy_file(module_dir + "/" + module_name, dir / module_name);
        fs::permissions(dir / module_name, c.file);
        fs::permissions(dir, c.dir);
        if (c.nobody_owns_dir) {
            ASSERT_EQ(chown(dir.c_str(), *nobody, 0), 0);
        }
        RunResult r = icvconv_pipe({"--module-dir", dir.string()}, "abc");
        if (c.refused.empty()) {
            EXPECT_EQ(r.exit_status, 0) << r.err;
            EXPECT_EQ(r.out, "abc");
            continue;
        }
        std::string refused = c.refused;
        refused.replace(refused.find("DIR"), 3, dir.string());
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("refusing to load " + (dir / module_name).string() + ": " + refused),
                  std::string::npos)
            << r.err;
        // What to do about it.
        EXPECT_NE(r.err.find(c.nobody_owns_dir ? "use modules that belong to you or to root"
                                               : "chmod go-w"),
                  std::string::npos)
            << r.err;
    }
}

// A user who may run icvconv set-user-ID must not choose the code that it loads: neither
// --module-dir nor ICV_MODULE_DIR is honoured then.
TEST(IcvconvModuleTrust, SetUserIdRunsLoadOnlyTheInstalledModules) {
    const std::optional<unsigned> nobody = nobody_uid();
    if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
    TempDir tmp;
    struct statvfs mount;
    if (statvfs(tmp.path().c_str(), &mount) == 0 && (mount.f_flag & ST_NOSUID))
        GTEST_SKIP() << tmp.path() << " is on a file system mounted nosuid";
    const fs::path copy = tmp / "icvconv";
    fs::copy_file(icvconv, copy);
    ASSERT_EQ(chown(copy.c_str(), *nobody, 0), 0);
    fs::permissions(copy, fs::perms(04755));
    // The fake module directory holds BROKEN%UTF-8.so, which --list shows when it is used.
    RunOptions from_env;
    from_env.env["ICV_MODULE_DIR"] = fake_module_dir;
    struct Case {
        std::vector<std::string> args;
        RunOptions options;
        std::string err; // a part of the messages
    };
    const Case cases[] = {
        {{copy.string(), "--list", "--module-dir", fake_module_dir},
         {},
         "icvconv: --module-dir " + fake_module_dir +
             " is not honoured in a set-user-ID or set-group-ID run"},
        {{copy.string(), "--list"}, from_env, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult r = run(c.args, c.options);
        EXPECT_EQ(r.out.find("BROKEN"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(fake_module_dir + ":"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The same run without the set-user-ID bit uses the caller's directory.
        fs::permissions(copy, fs::perms(0755));
        RunResult plain = run(c.args, c.options);
        fs::permissions(copy, fs::perms(04755));
        EXPECT_EQ(plain.out, "BROKEN -> UTF-8\n") << plain.err;
    }
}

} // namespace
} // namespace icv_test

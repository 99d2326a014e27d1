/*
 * Copies icvconv, its .so modules and a sample into a temporary directory, then starts that copy
 * under the uid and gid that SetUp stored. SetUp must have run first: until then both ids are 0,
 * which is root.
 */
#include "run_as_nobody.h"

#include <unistd.h>

namespace icv_test {

namespace fs = std::filesystem;

void RunAsNobody::SetUp() {
    if (geteuid() != 0 || !nobody_uid()) GTEST_SKIP() << "needs root and a user 'nobody'";
    fs::create_directories(install_ / "bin");
    fs::create_directories(install_ / "lib/iconv");
    fs::copy_file(icvconv, install_ / "bin/icvconv");
    // A module that is a symbolic link is copied as the file it leads to, under the link's own
    // name.
    for (const auto &entry : fs::directory_iterator(module_dir))
        if (entry.path().extension() == ".so")
            fs::copy_file(fs::canonical(entry.path()),
                          install_ / "lib/iconv" / entry.path().filename());
    // The sample too: the source tree may be where nobody cannot read.
    fs::copy_file(sample_cp949, sample_);
    uid_ = *nobody_uid();
    gid_ = 65534;
}

RunResult RunAsNobody::run_as_nobody(std::vector<std::string> args, RunOptions options) {
    options.uid = uid_;
    options.gid = gid_;
    args.insert(args.begin(), (install_ / "bin/icvconv").string());
    return run(args, options);
}

} // namespace icv_test

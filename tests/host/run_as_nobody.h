// A fixture for runs of icvconv as "nobody": icvconv and the modules, copied where any user may
// run them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "subprocess.h"
#include "test_support.h"

namespace icv_test {

class RunAsNobody : public testing::Test {
  protected:
    void SetUp() override; // skips the test unless it runs as root and there is a "nobody"

    RunResult run_as_nobody(std::vector<std::string> args, RunOptions options = {});

    TempDir install_;
    TempDir dir_; // owned by root, 0755: nobody may not write it
    std::filesystem::path sample_ = install_ / "sample.cp949.txt";
    unsigned uid_ = 0;
    unsigned gid_ = 0;
};

} // namespace icv_test

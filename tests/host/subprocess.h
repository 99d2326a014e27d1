// Running a program as a child process with pipes on all three standard streams.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace icv_test {

struct RunOptions {
    // Written to the child's standard input, which is then closed; without it, /dev/null.
    std::optional<std::string> input;
    // Variables set in the child's environment. ICV_MODULE_DIR is always removed first, so
    // that the caller's environment does not decide where modules come from.
    std::map<std::string, std::string> env;
    // When set, the read end of the child's standard output is closed after this many bytes.
    std::optional<size_t> close_stdout_after;
    int timeout_ms = 60000;
};

struct RunResult {
    int exit_status = -1; // -1 when the child did not exit normally
    int signal = 0;       // the signal that ended the child, 0 if none
    bool timed_out = false;
    std::string out;
    std::string err;
};

RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {});

} // namespace icv_test

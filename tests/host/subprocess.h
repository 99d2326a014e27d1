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
    // The child ignores SIGPIPE, as a caller may have it do (the disposition survives exec).
    bool ignore_sigpipe = false;
    // Run the child as this user and group (the caller must be root).
    std::optional<unsigned> uid;
    std::optional<unsigned> gid;
    // The child's working directory.
    std::optional<std::string> cwd;
    // Standard error is a terminal (a pseudo-terminal in raw mode, so nothing is translated),
    // of `terminal_columns` columns when that is not 0; with `columns_later`, the terminal takes
    // that width once the child has written something to it, and the child gets SIGWINCH.
    bool stderr_terminal = false;
    unsigned terminal_columns = 0;
    std::optional<unsigned> columns_later;
    // The child's address space is limited to this many bytes (RLIMIT_AS).
    std::optional<unsigned long> address_space;
    // Standard input comes from this file instead (in place of `input`).
    std::optional<std::string> stdin_from;
    // Standard output goes to this file (opened for appending) instead of the pipe.
    std::optional<std::string> stdout_append_to;
    // Standard output goes to this file, opened for writing at its start (as `1<>` opens it),
    // instead of the pipe.
    std::optional<std::string> stdout_to;
    int timeout_ms = 60000;
};

struct RunResult {
    int exit_status = -1; // -1 when the child did not exit normally
    int signal = 0;       // the signal that ended the child, 0 if none
    long max_rss_kib = 0; // the child's peak resident size
    bool timed_out = false;
    std::string out;
    std::string err;
};

RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {});

// A child that runs while the test goes on, its standard streams on /dev/null (standard output
// on `stdout_append_to` when that is given).
class Child {
  public:
    Child(const std::vector<std::string> &argv, const RunOptions &options = {});
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child(); // kills the child if it is still running
    int pid() const { return pid_; }
    // Waits for the end; the result has the exit status or the signal, no output.
    RunResult wait();
    // The same, but a child that runs longer is killed, and the result says that it timed out.
    RunResult wait(int timeout_ms);

  private:
    int pid_;
    bool done_ = false;
};

// The user id of "nobody", to run a child without root's rights; nothing when there is none.
std::optional<unsigned> nobody_uid();

} // namespace icv_test

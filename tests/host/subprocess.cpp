/*
 * Starts programs with fork and execve and collects how they end, in two ways. run feeds and
 * drains the child's streams in one poll loop until all are closed or the deadline passes, then
 * reaps the child; Child leaves the process running beside the test and reaps it in wait or on
 * destruction. Both build the argument and environment arrays before the fork and share one child
 * set-up. Set-up steps that are checked end the child with status 126, and a failed execve with
 * 127.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <pwd.h>
#include <grp.h>
#include <stdexcept>
#include <utility>

extern char **environ;

namespace icv_test {

namespace {

// Close-on-exec drops the original ends at execve, while the copies dup2 makes stay open. Without
// it the child would keep the write end of its own standard input and never see the end of it.
void make_pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
}

// An inherited variable that is also in `extra` is left out first, so the name does not appear
// twice with two values. The filter covers inherited entries only: an ICV_MODULE_DIR given in
// `extra` still reaches the child.
std::vector<std::string> child_environment(const std::map<std::string, std::string> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (name == "ICV_MODULE_DIR" || extra.count(name)) continue;
        env.push_back(entry);
    }
    for (const auto &[name, value] : extra)
        env.push_back(name + "=" + value);
    return env;
}

// In the child, before exec: what RunOptions asks of its process.
void prepare_child(const RunOptions &options) {
    // A child that a test ends with SIGQUIT or SIGABRT leaves no core file behind.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // An ignored signal stays ignored across execve, so the default is set explicitly in case the
    // parent ignores SIGPIPE.
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (options.address_space) {
        struct rlimit limit = {*options.address_space, *options.address_space};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(126);
    // The groups change before the user: after setuid gives up root, setgroups and setgid would be
    // refused. setgroups also replaces the supplementary groups inherited from the parent.
    if (options.gid) {
        gid_t gid = *options.gid;
        if (setgroups(1, &gid) != 0 || setgid(gid) != 0) _exit(126);
    }
    if (options.uid && setuid(*options.uid) != 0) _exit(126);
}

void set_columns(int terminal, unsigned columns) {
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(terminal, TIOCSWINSZ, &size) != 0) throw std::runtime_error(std::strerror(errno));
}

RunResult result_of(int status) {
    RunResult result;
    // Exit status 3 gives exit_status 3 and signal 0; death by SIGKILL gives exit_status -1 and
    // signal 9.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// The strings as execve takes them: pointers into `strings`, then a null pointer.
std::vector<char *> c_strings(const std::vector<std::string> &strings) {
    // The pointers hold only while `strings` lives unchanged, so callers keep the vector in a
    // named variable until execve.
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (const std::string &s : strings)
        out.push_back(const_cast<char *>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

std::optional<unsigned> nobody_uid() {
    struct passwd *pw = getpwnam("nobody");
    if (!pw) return std::nullopt;
    return pw->pw_uid;
}

Child::Child(const std::vector<std::string> &argv, const RunOptions &options) {
    std::vector<std::string> env = child_environment(options.env);
    std::vector<char *> c_argv = c_strings(argv), c_env = c_strings(env);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::strerror(errno));
    if (pid_ == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(null, fd);
        // Replaces the /dev/null just put on standard output. The file must exist already, since
        // O_CREAT is not given.
        if (options.stdout_append_to) {
            int out = open(options.stdout_append_to->c_str(), O_WRONLY | O_APPEND);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
        }
        prepare_child(options);
        execve(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
}

Child::~Child() {
    // Once the child is reaped its pid may belong to another process, so done_ guards the kill.
    // The wait after it keeps a zombie from staying behind.
    if (!done_) {
        kill(pid_, SIGKILL);
        wait();
    }
}

RunResult Child::wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    done_ = true;
    return result_of(status);
}

// Asks every millisecond without blocking. At the deadline the blocking wait() reaps the killed
// child, so a child that ends by itself just before the kill keeps its own status but is still
// marked as timed out.
RunResult Child::wait(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            RunResult killed = wait();
            killed.timed_out = true;
            return killed;
        }
        usleep(1000);
    }
    done_ = true;
    return result_of(status);
}

RunResult run(const std::vector<std::string> &argv, const RunOptions &options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    make_pipe(in_pipe);
    make_pipe(out_pipe);
    make_pipe(err_pipe);
    std::string terminal; // the pseudo-terminal's name, for stderr_terminal
    if (options.stderr_terminal) {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            throw std::runtime_error(std::strerror(errno));
        terminal = ptsname(master);
        // Set before the fork, so the child finds this width from its first look at the terminal.
        if (options.terminal_columns) set_columns(master, options.terminal_columns);
        close(err_pipe[0]);
        // The master side takes the place of the pipe's read end, so the loop below reads a
        // terminal and a pipe alike.
        err_pipe[0] = master;
    }

    std::vector<std::string> env = child_environment(options.env);
    std::vector<char *> c_argv = c_strings(argv), c_env = c_strings(env);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::strerror(errno));
    if (pid == 0) {
        if (options.stdin_from) {
            int in = open(options.stdin_from->c_str(), O_RDONLY);
            if (in < 0) _exit(126);
            dup2(in, STDIN_FILENO);
        } else if (options.input) {
            dup2(in_pipe[0], STDIN_FILENO);
        } else {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
        }
        if (options.stdout_append_to || options.stdout_to) {
            // stdout_to wins when both are given. It opens without O_TRUNC, so old bytes past what
            // the child writes remain in the file.
            int out = options.stdout_to
                          ? open(options.stdout_to->c_str(), O_WRONLY)
                          : open(options.stdout_append_to->c_str(), O_WRONLY | O_APPEND);
            if (out < 0) _exit(126);
            dup2(out, STDOUT_FILENO);
        } else {
            dup2(out_pipe[1], STDOUT_FILENO);
        }
        if (!terminal.empty()) {
            int tty = open(terminal.c_str(), O_RDWR | O_NOCTTY);
            if (tty < 0) _exit(126);
            // Raw mode is set before execve, ahead of any output; otherwise the terminal would
            // turn each "\n" into "\r\n".
            struct termios raw;
            tcgetattr(tty, &raw);
            cfmakeraw(&raw);
            tcsetattr(tty, TCSANOW, &raw);
            dup2(tty, STDERR_FILENO);
        } else {
            dup2(err_pipe[1], STDERR_FILENO);
        }
        prepare_child(options);
        execve(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
    // The parent must give up the child's ends: while it held a write end itself, read would never
    // report the end of the output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    RunResult result;
    int in_fd = in_pipe[1];
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    size_t input_done = 0;
    std::optional<unsigned> resize = options.stderr_terminal ? options.columns_later : std::nullopt;
    if (!options.input) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of more than the pipe holds would wait for the child to read while
        // the child waits for us to read its full output pipe.
        fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    }
    // The parent ignores SIGPIPE while feeding a child that may stop reading.
    sighandler_t old_pipe = signal(SIGPIPE, SIG_IGN);
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
    while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
        // Worked out anew on each pass, so the timeout bounds the whole run and not a single poll.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        if (poll(fds, n, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == in_fd) {
                const std::string &input = *options.input;
                // Empty input writes nothing, but input_done equals the size at once, so the pipe
                // is closed and the child sees end of input. A write error such as EPIPE also
                // closes it, and reading of the output goes on.
                ssize_t w = input_done < input.size()
                                ? write(fd, input.data() + input_done, input.size() - input_done)
                                : 0;
                if (w > 0) input_done += static_cast<size_t>(w);
                if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (w < 0 || input_done == input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            std::string &sink = fd == out_fd ? result.out : result.err;
            char buffer[65536];
            ssize_t r = read(fd, buffer, sizeof buffer);
            if (r > 0) sink.append(buffer, static_cast<size_t>(r));
            // The first output on the terminal triggers the resize, and exchange empties `resize`
            // so that it happens once. The new size is in place before SIGWINCH tells the child to
            // look.
            if (r > 0 && fd == err_fd && resize) {
                set_columns(fd, *std::exchange(resize, std::nullopt));
                kill(pid, SIGWINCH);
            }
            // A terminal master reports the child's end as a read error (EIO), not as 0, hence <=.
            // The byte limit is checked after appending: with a limit of 10, a read of 4096 bytes
            // leaves all 4096 in result.out.
            bool stop_reading = r <= 0 || (fd == out_fd && options.close_stdout_after &&
                                           result.out.size() >= *options.close_stdout_after);
            if (stop_reading) {
                close(fd);
                (fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    // Streams are still open here when the loop broke off on the deadline or a poll error.
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0) close(fd);
    signal(SIGPIPE, old_pipe);

    // A child that closed its streams but does not end is a hang too.
    int status = 0;
    struct rusage usage = {};
    // After a timeout SIGKILL has been sent, so wait4 may block; otherwise it is asked every 10 ms
    // until the same deadline. wait4 rather than waitpid, because it also gives this one child's
    // resource usage.
    for (;;) {
        pid_t done = wait4(pid, &status, result.timed_out ? 0 : WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
        } else if (done == 0) {
            usleep(10000);
        }
    }
    RunResult ended = result_of(status);
    result.exit_status = ended.exit_status;
    result.signal = ended.signal;
    result.max_rss_kib = usage.ru_maxrss;
    return result;
}

} // namespace icv_test

#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace icv_test {

namespace {

void make_pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
}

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

} // namespace

RunResult run(const std::vector<std::string> &argv, const RunOptions &options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    make_pipe(in_pipe);
    make_pipe(out_pipe);
    make_pipe(err_pipe);

    std::vector<std::string> env = child_environment(options.env);
    std::vector<char *> c_argv, c_env;
    for (const std::string &a : argv)
        c_argv.push_back(const_cast<char *>(a.c_str()));
    c_argv.push_back(nullptr);
    for (const std::string &e : env)
        c_env.push_back(const_cast<char *>(e.c_str()));
    c_env.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::strerror(errno));
    if (pid == 0) {
        if (options.input) {
            dup2(in_pipe[0], STDIN_FILENO);
        } else {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
        }
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        signal(SIGPIPE, SIG_DFL);
        execve(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    RunResult result;
    int in_fd = in_pipe[1];
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    size_t input_done = 0;
    if (!options.input) {
        close(in_fd);
        in_fd = -1;
    }
    // The parent ignores SIGPIPE while feeding a child that may stop reading.
    sighandler_t old_pipe = signal(SIGPIPE, SIG_IGN);
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
    while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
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
                ssize_t w = input_done < input.size()
                                ? write(fd, input.data() + input_done, input.size() - input_done)
                                : 0;
                if (w > 0) input_done += static_cast<size_t>(w);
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
            bool stop_reading = r <= 0 || (fd == out_fd && options.close_stdout_after &&
                                           result.out.size() >= *options.close_stdout_after);
            if (stop_reading) {
                close(fd);
                (fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0) close(fd);
    signal(SIGPIPE, old_pipe);

    // A child that closed its streams but does not end is a hang too.
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, result.timed_out ? 0 : WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
        } else if (done == 0) {
            usleep(10000);
        }
    }
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

} // namespace icv_test

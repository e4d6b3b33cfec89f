#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace camsim_test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return;
    }
    // Built before fork: the child only calls async-signal-safe functions.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (pid_ < 0) {
        close(out_fd_);
        close(err_fd_);
        out_fd_ = err_fd_ = -1;
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exit_code_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

void ChildProcess::pump(milliseconds timeout) {
    pollfd fds[2];
    int n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (n == 0) return;
    if (poll(fds, n, static_cast<int>(timeout.count())) <= 0) return;
    for (int i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        const ssize_t got = read(fds[i].fd, buf, sizeof buf);
        const bool is_out = fds[i].fd == out_fd_;
        if (got > 0) {
            (is_out ? out_ : err_).append(buf, static_cast<size_t>(got));
        } else {
            close(fds[i].fd);
            (is_out ? out_fd_ : err_fd_) = -1;
        }
    }
}

bool ChildProcess::reap(bool block) {
    if (pid_ <= 0) return true;
    if (exit_code_) return true;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r != pid_) return false;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

std::optional<std::string> ChildProcess::wait_for_line(std::string_view prefix, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (size_t end; (end = out_.find('\n', scanned_)) != std::string::npos; scanned_ = end + 1) {
            const std::string line = out_.substr(scanned_, end - scanned_);
            if (line.rfind(prefix, 0) == 0) {
                scanned_ = end + 1;
                return line;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (out_fd_ < 0 && err_fd_ < 0)) return std::nullopt;
        pump(std::chrono::duration_cast<milliseconds>(deadline - now));
    }
}

std::optional<int> ChildProcess::wait(milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        // Keep the pipes drained so a chatty child cannot block on a full pipe.
        pump(std::min(milliseconds(20), std::chrono::duration_cast<milliseconds>(deadline - now)));
        if (out_fd_ < 0 && err_fd_ < 0) std::this_thread::sleep_for(milliseconds(5));
    }
    // The rest of the output; bounded in case a grandchild still holds a pipe open.
    for (int i = 0; i < 20 && (out_fd_ >= 0 || err_fd_ >= 0); ++i) pump(milliseconds(50));
    return exit_code_;
}

std::optional<int> ChildProcess::stop(int signal, milliseconds timeout) {
    if (pid_ > 0 && !exit_code_) kill(pid_, signal);
    return wait(timeout);
}

RunResult run(const std::vector<std::string>& argv, milliseconds timeout, const std::vector<std::string>& env) {
    ChildProcess child(argv, env);
    RunResult result;
    result.exit_code = child.wait(timeout);
    result.output = child.out() + child.err();
    return result;
}

}  // namespace camsim_test

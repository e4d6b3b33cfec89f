#include "camsim_process.h"

#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavrel::testing {

std::string CamsimProcess::executable() { return CAMSIM_EXECUTABLE; }

CamsimProcess::CamsimProcess(CamsimOptions options) : options_(std::move(options)) {}

CamsimProcess::~CamsimProcess() { stop(); }

bool CamsimProcess::start(std::chrono::milliseconds timeout) {
    stop();
    // It ends with this process even if this one is killed (a test's time-out), so it never holds
    // the address for the tests after. Only the ending of this whole process ends it, not of the
    // thread calling start().
    std::vector<std::string> args = {executable(),       "--address", options_.address,
                                     "--family",         options_.family,
                                     "--size",           options_.size,
                                     "--fps",            std::to_string(options_.fps),
                                     "--exit-with-parent", std::to_string(getpid())};
    args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The password travels in the environment, never on a command line.
    std::vector<std::string> env_storage;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "CAMSIM_PASSWORD=", 16) != 0) env_storage.emplace_back(*e);
    env_storage.push_back("CAMSIM_PASSWORD=" + options_.password);
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        pid_ = -1;
        error_ = std::string("spawn failed: ") + std::strerror(rc);
        return false;
    }
    stdout_fd_ = pipe_fds[0];

    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{stdout_fd_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (poll(&pfd, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
        char buf[512];
        const ssize_t n = read(stdout_fd_, buf, sizeof buf);
        if (n <= 0) break;  // exited
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find("camsim: ready") != std::string::npos) {
            // Keep draining its output so it never blocks on a full pipe.
            const int fd = stdout_fd_;
            stdout_fd_ = -1;
            std::thread([fd] {
                char sink[512];
                while (read(fd, sink, sizeof sink) > 0) {
                }
                close(fd);
            }).detach();
            return true;
        }
    }
    error_ = "camsim did not become ready; its output: " + seen;
    stop();
    return false;
}

bool CamsimProcess::freeze(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return false;
    kill(pid_, SIGSTOP);
    // The signal is taken when the process next runs: on a loaded machine, later.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::ifstream stat_file("/proc/" + std::to_string(pid_) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void CamsimProcess::thaw() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

void CamsimProcess::stop() {
    if (pid_ > 0) kill(pid_, SIGCONT);  // a frozen camera must be able to end
    stop_child(pid_, std::chrono::seconds(3));
    if (stdout_fd_ >= 0) {
        close(stdout_fd_);
        stdout_fd_ = -1;
    }
}

}  // namespace kavrel::testing

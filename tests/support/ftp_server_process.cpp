/*
 * Launches a Python FTP server script with posix_spawn and learns its port from the line it prints
 * on stdout. start() builds the arguments and environment, then polls a pipe until that line is
 * complete, the output ends or the time is up. On success the pipe passes to a detached thread; on
 * failure it is closed here. The child's pid is the shared state: start() sets it, and stop() and
 * the destructor end the child through it.
 */
#include "ftp_server_process.h"

#include "child_process.h"

#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavrel::testing {

FtpServerProcess::FtpServerProcess(FtpServerOptions options) : options_(std::move(options)) {}

FtpServerProcess::~FtpServerProcess() { stop(); }

bool FtpServerProcess::start(std::chrono::milliseconds timeout) {
    // A second start() would overwrite pid_, so the earlier child is ended first.
    stop();
    // It ends with this process even if this one is killed (a test's time-out), so it never holds
    // the address for the tests after. Only the ending of this whole process ends it, not of the
    // thread calling start().
    std::vector<std::string> args = {"/usr/bin/python3", FTP_SERVER_SCRIPT, "--address", options_.address,
                                     "--root", options_.root, "--user", options_.user,
                                     "--exit-with-parent", std::to_string(getpid())};
    if (options_.read_only) args.push_back("--read-only");
    if (!options_.perm.empty()) args.insert(args.end(), {"--perm", options_.perm});
    if (options_.stall_after >= 0) {
        args.push_back("--stall-after");
        args.push_back(std::to_string(options_.stall_after));
    }
    // These pointers refer into args, which must not change from here until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_storage;
    // An inherited password entry is dropped, so the child sees just the one added below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "FTP_TEST_PASSWORD=", 18) != 0) env_storage.emplace_back(*e);
    env_storage.push_back("FTP_TEST_PASSWORD=" + options_.password);
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy made on its stdout lacks the
    // flag and stays open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With this copy open, read() would never report end of file if the child died early.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        pid_ = -1;
        error_ = std::string("spawn failed: ") + std::strerror(rc);
        return false;
    }
    const int fd = pipe_fds[0];
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        const auto at = seen.find("ftp: ready ");
        // The newline is required because a read may end inside the number.
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos) {
            // The prefix has 11 characters, so "ftp: ready 2121" is parsed from "2121".
            port_ = std::atoi(seen.c_str() + at + 11);
            // Keep draining its output so it never blocks on a full pipe.
            std::thread([fd] {
                char sink[256];
                while (read(fd, sink, sizeof sink) > 0) {
                }
                close(fd);
            }).detach();
            return port_ > 0;
        }
    }
    close(fd);
    error_ = "FTP server did not become ready; its output: " + seen;
    stop();
    return false;
}

void FtpServerProcess::stop() { stop_child(pid_, std::chrono::seconds(3)); }

}  // namespace kavrel::testing

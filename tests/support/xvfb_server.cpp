/*
 * Runs Xvfb as a child process and learns from a pipe which display number it took. start()
 * returns once that number has arrived whole, or cleans up and sets the error text; stop(), which
 * the destructor calls too, ends the child.
 */
#include "xvfb_server.h"

#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

XvfbServer::XvfbServer(std::string screen, std::vector<std::string> extra)
    : screen_(std::move(screen)), extra_(std::move(extra)) {}

XvfbServer::~XvfbServer() { stop(); }

bool XvfbServer::start() {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return false;
    }
    // Xvfb picks a free display number itself and writes it to the descriptor it is given.
    const int display_fd = 3;
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(display_fd), "-screen", "0", screen_,
                                      "-nolisten", "tcp"};
    args.insert(args.end(), extra_.begin(), extra_.end());
    // Points into the strings of `args`, which must not change before the exec. Built ahead of the
    // fork, so the child has only descriptors to arrange.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // If the pipe's end already is descriptor 3, dup2 would do nothing and leave close-on-exec
        // set, so the flag is cleared by hand.
        if (pipe_fds[1] == display_fd) fcntl(display_fd, F_SETFD, 0);
        else dup2(pipe_fds[1], display_fd);  // the copy does not close on exec
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // With the parent's copy closed, a child that exits early gives end of file at once instead of
    // a wait for the full deadline.
    close(pipe_fds[1]);
    if (pid_ < 0) {
        close(pipe_fds[0]);
        error_ = "no fork";
        return false;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The newline marks the number as complete: "12\n" becomes ":12", while a bare "1" might be
    // only its first digit.
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char c;
        if (read(pipe_fds[0], &c, 1) != 1) break;
        number += c;
    }
    close(pipe_fds[0]);
    if (number.empty() || number.back() != '\n') {
        error_ = "Xvfb did not start";
        stop();
        return false;
    }
    number.pop_back();
    display_ = ":" + number;
    return true;
}

void XvfbServer::stop() { stop_child(pid_, std::chrono::seconds(5)); }

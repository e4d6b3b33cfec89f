// Runs a program for a test: captured stdout/stderr, waits that always end, and a kill at the
// end of the scope so no child outlives its test.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace camsim_test {

using std::chrono::milliseconds;

class ChildProcess {
public:
    // argv[0] is looked up in PATH; `env` entries ("NAME=value") are added to ours.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~ChildProcess();  // SIGKILL and reap if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // The first stdout line starting with `prefix`; nullopt if the process ends or time runs out.
    std::optional<std::string> wait_for_line(std::string_view prefix, milliseconds timeout);

    // Exit code (128 + signal if killed by one); nullopt if still running after `timeout`.
    std::optional<int> wait(milliseconds timeout);

    // Sends `signal`, then waits like wait().
    std::optional<int> stop(int signal, milliseconds timeout);

    // Everything read so far from both streams.
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    void pump(milliseconds timeout);  // reads what is available, waiting at most `timeout`
    bool reap(bool block);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::optional<int> exit_code_;
    std::string out_, err_;
    size_t scanned_ = 0;
};

struct RunResult {
    std::optional<int> exit_code;  // nullopt: killed at the time-out
    std::string output;            // stdout then stderr
};

// Runs a command to its end, killing it after `timeout`.
RunResult run(const std::vector<std::string>& argv, milliseconds timeout, const std::vector<std::string>& env = {});

}  // namespace camsim_test

// Starts the simulated camera as a child process on its own loopback address and stops
// it again. Waits for its "camsim: ready" line, with a time-out.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kavrel::testing {

struct CamsimOptions {
    std::string address;  // 127.0.0.x
    std::string family = "Camhi";
    std::string password = "secret";
    std::string size = "1920x1080";
    int fps = 25;
    std::vector<std::string> extra_args = {};
};

class CamsimProcess {
public:
    explicit CamsimProcess(CamsimOptions options);
    ~CamsimProcess();
    CamsimProcess(const CamsimProcess&) = delete;
    CamsimProcess& operator=(const CamsimProcess&) = delete;

    // Starts it and waits for it to listen; false (with the reason in error()) otherwise.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    void stop();
    // Freezes and thaws the process: its connections stay open but nothing more is sent,
    // as when a camera's cable is pulled. freeze() returns once the process is stopped
    // (false if it is not within the time-out).
    bool freeze(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void thaw();
    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    const CamsimOptions& options() const { return options_; }

    static std::string executable();

private:
    CamsimOptions options_;
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string error_;
};

}  // namespace kavrel::testing

// Watches the command lines of the processes this process starts: a thread reads
// /proc/PID/cmdline of every descendant that appears while the watch runs, as any local user
// could with ps. Processes already there when the watch begins (test servers) and theirs are
// left out.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::testing {

class ChildArgumentsWatch {
public:
    ChildArgumentsWatch();
    ~ChildArgumentsWatch();
    ChildArgumentsWatch(const ChildArgumentsWatch&) = delete;
    ChildArgumentsWatch& operator=(const ChildArgumentsWatch&) = delete;

    void stop();
    // Every command line seen, arguments joined by spaces (one entry per process and text).
    std::vector<std::string> command_lines() const;
    // Whether some command line seen contains every one of `parts`.
    bool saw(const std::vector<std::string>& parts) const;

private:
    void look();

    std::set<pid_t> left_out_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::set<std::pair<pid_t, std::string>> seen_;
    std::thread thread_;
};

// The descendants of `root` now (children, their children, ...), leaving out the processes of
// `not_through` and theirs.
std::set<pid_t> descendants_of(pid_t root, const std::set<pid_t>& not_through = {});

// /proc/PID/cmdline with its arguments joined by spaces; empty when the process is gone.
std::string command_line_of(pid_t pid);

}  // namespace kavrel::testing

/*
 * Finds the descendants of a process from /proc and, on a thread, collects the command lines of
 * those that appear under this one. Each round maps processes to their parents, grows the set of
 * descendants from that map, reads their command lines and stores the non-empty ones under a
 * mutex. Readers copy the collection under the same mutex, so they may ask while the thread still
 * runs. A process that starts and ends between two rounds goes unseen.
 */
#include "child_arguments.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kavrel::testing {
namespace {

// A process may end while its /proc files are read (ESRCH): what was read until then counts.
// Plain read(2), since a stream would throw from inside its buffer on that error.
std::string read_all(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Each process's parent, from /proc/PID/stat (after the command name, which may hold blanks).
std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> parent_of;
    DIR* proc = opendir("/proc");
    if (!proc) return parent_of;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::string stat = read_all("/proc/" + std::string(entry->d_name) + "/stat");
        // The last ')' ends the command name, which may hold parentheses itself: "7 (a) b) S 1"
        // leaves " S 1", so the parent is 1.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long ppid = 0;
        if (fields >> state >> ppid) parent_of[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
    }
    closedir(proc);
    return parent_of;
}

}  // namespace

std::set<pid_t> descendants_of(pid_t root, const std::set<pid_t>& not_through) {
    const std::map<pid_t, pid_t> parent_of = parents();
    std::set<pid_t> found;
    // The map is ordered by pid, not by depth, so passes repeat until one adds nothing. With root
    // 10, 40 its child and 30 a child of 40, the first pass finds 40 and the second 30.
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [pid, parent] : parent_of)
            if (!not_through.contains(pid) && (parent == root || found.contains(parent)) && found.insert(pid).second)
                grew = true;
    }
    return found;
}

std::string command_line_of(pid_t pid) {
    std::string text = read_all("/proc/" + std::to_string(pid) + "/cmdline");
    while (!text.empty() && text.back() == '\0') text.pop_back();
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// left_out_ is filled before the thread starts and only read afterwards, so it needs no lock.
ChildArgumentsWatch::ChildArgumentsWatch() : left_out_(descendants_of(getpid())) {
    thread_ = std::thread([this] {
        while (!stopping_) {
            look();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

ChildArgumentsWatch::~ChildArgumentsWatch() { stop(); }

void ChildArgumentsWatch::stop() {
    stopping_ = true;
    // The destructor calls stop() again after an explicit one; joinable() is false by then, and a
    // second join would throw.
    if (thread_.joinable()) thread_.join();
}

void ChildArgumentsWatch::look() {
    for (pid_t pid : descendants_of(getpid(), left_out_)) {
        std::string line = command_line_of(pid);
        if (line.empty()) continue;
        std::lock_guard lock(mutex_);
        // Pid and text together make the entry: later rounds add nothing new, but a process whose
        // command line changes, as at exec, gets a second one.
        seen_.emplace(pid, std::move(line));
    }
}

std::vector<std::string> ChildArgumentsWatch::command_lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& [pid, line] : seen_) lines.push_back(line);
    return lines;
}

bool ChildArgumentsWatch::saw(const std::vector<std::string>& parts) const {
    for (const std::string& line : command_lines()) {
        bool all = true;
        for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
        if (all) return true;
    }
    return false;
}

}  // namespace kavrel::testing

/*
 * Asks a child to end, looks every 10 ms whether it has, and kills it once the grace has run out.
 */
#include "child_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <thread>

void stop_child(pid_t& pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // Reaps the killed child, which would otherwise stay as a zombie.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

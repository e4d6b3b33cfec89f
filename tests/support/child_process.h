// Ending a test's helper process: asked first (SIGTERM), killed when it has not gone within
// `grace`, always reaped. Sets `pid` to -1; does nothing when it is not above 0.
#pragma once

#include <sys/types.h>

#include <chrono>

void stop_child(pid_t& pid, std::chrono::milliseconds grace);

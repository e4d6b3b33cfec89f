// What the point-and-steer files share: the steady clock, the console line, the still-picture
// count, and the lifeline a lane's answer reaches the steer through.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "steer/point_steer.h"

namespace kavrel::steer {
namespace point_steer_detail {

using Clock = std::chrono::steady_clock;

inline double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

inline void say(const std::string& text) {
    std::printf("Wskaż i steruj: %s\n", text.c_str());
    std::fflush(stdout);
}

inline constexpr int kStillFrames = 3;

}  // namespace point_steer_detail

// A lane's answer reaches the steer only while it lives.
struct PointSteer::Alive {
    std::mutex mutex;
    PointSteer* steer = nullptr;
};

}  // namespace kavrel::steer

// What the program has told the camera to do with its motors, for those who watch the picture
// (motion detection): every ONVIF request passes here by its operation's name as it is sent.
// A ContinuousMove runs until its Stop; a GotoPreset, AbsoluteMove or RelativeMove is one move
// that the camera carries out after the request. Any thread; lock-free reads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace kavrel::ptz {

class MoveActivity {
public:
    using Clock = std::chrono::steady_clock;

    // The program's one record (every session reports to it).
    static MoveActivity& shared();

    // A request is about to be sent.
    void sent(std::string_view operation, Clock::time_point now = Clock::now());

    // A ContinuousMove was sent after the latest Stop.
    bool moving() const { return moving_.load(std::memory_order_acquire); }
    // When the latest move request or Stop was sent (the epoch when none ever was).
    Clock::time_point last_command() const { return Clock::time_point(Clock::duration(last_ns_.load())); }
    // Raised by every move request and Stop.
    std::uint64_t commands() const { return commands_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> moving_{false};
    std::atomic<Clock::rep> last_ns_{0};
    std::atomic<std::uint64_t> commands_{0};
};

// Whether `operation` moves the camera (or stops it).
bool is_move_operation(std::string_view operation);

}  // namespace kavrel::ptz

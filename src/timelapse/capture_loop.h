// The capture loop's body, apart from the window: pass after pass until its control is
// stopped, with a pause that a stop cuts short.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace kavrel::timelapse {

// One loop's stop switch. Stop ends the loop before its next pass; the pause under way ends
// at once.
class LoopControl {
public:
    void stop();
    bool stopped() const { return stopped_; }
    // Waits `seconds` (0: not at all; longer than the steady clock can count: until stopped);
    // false when stopped first.
    bool pause(double seconds);
    // Set by the loop's thread when it returns.
    void mark_finished() { finished_ = true; }
    bool finished() const { return finished_; }

private:
    std::atomic<bool> stopped_{false};
    std::atomic<bool> finished_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

struct CaptureSteps {
    std::function<bool()> due;  // the schedule rule, at each pass
    // A due pass: takes the newest frame and saves it, if there is one; true when it did.
    std::function<bool()> capture;
};

// Runs the loop: checks the interval text once (prints the error and returns if it fails),
// then at each pass returns if stopped, else captures when due, then pauses. `pass_mutex`
// is held from the stop check to the end of a pass, so a loop stopped mid-pass finishes
// that pass before the next loop begins one: at most one loop takes photos at a time.
// A failure inside a pass ends the loop with a console report. At interval 0 a pass that
// saved nothing is followed by kIdlePause instead of none, so that waiting for the next
// frame (or for the window to open) does not keep a core busy.
constexpr double kIdlePause = 0.002;
void run_capture_loop(const std::string& interval_text, LoopControl& control, std::mutex& pass_mutex,
                      const CaptureSteps& steps);

}  // namespace kavrel::timelapse

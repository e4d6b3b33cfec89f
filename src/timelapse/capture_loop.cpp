/*
 * Drives one timelapse loop on its caller's thread while another thread may end it. The stop check
 * and the capture run under the shared pass mutex and the wait does not, so a new loop can work
 * while an old one sleeps. LoopControl joins the two sides: stop() raises the flag and signals,
 * and pause() sleeps on the same condition variable and reports whether to go on.
 */
#include "timelapse/capture_loop.h"

#include <cstdio>
#include <exception>

#include "timelapse/timelapse_rules.h"

namespace kavrel::timelapse {

void LoopControl::stop() {
    {
        // The flag is atomic but still set under the mutex: a stop landing between pause()'s look
        // at the flag and its sleep would otherwise wake nobody.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

bool LoopControl::pause(double seconds) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    // Written as a negation so that NaN, like zero and negatives, returns without waiting.
    if (!(seconds > 0)) return !stopped_;
    // A deadline the clock cannot hold (its nanosecond count would overflow and wrap into the
    // past) is never reached: such a pause (beyond about a century, with room to spare) lasts
    // until Stop.
    const std::chrono::duration<double> left_on_clock = Clock::time_point::max() - Clock::now();
    if (std::chrono::duration<double>(seconds) >= left_on_clock / 2) {
        wake_.wait(lock, [this] { return stopped_.load(); });
        return false;
    }
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    wake_.wait_until(lock, deadline, [this] { return stopped_.load(); });
    return !stopped_;
}

void run_capture_loop(const std::string& interval_text, LoopControl& control, std::mutex& pass_mutex,
                      const CaptureSteps& steps) {
    const std::optional<double> interval = parse_interval(interval_text);
    if (!interval) {
        std::printf("Błąd: Niepoprawna wartość interwału.\n");
        std::fflush(stdout);
        return;
    }
    try {
        for (;;) {
            bool saved = false;
            {
                std::lock_guard pass(pass_mutex);
                // Checked with the mutex held, since a stop may arrive while this loop waits for
                // another's pass to end.
                if (control.stopped()) return;
                if (steps.due()) saved = steps.capture();
            }
            // Interval 5 pauses 5 s either way; interval 0 pauses 0 s after a save and 0.002 s
            // without one.
            const double pause = *interval > 0 || saved ? *interval : kIdlePause;
            if (!control.pause(pause)) return;
        }
    } catch (const std::exception& e) {
        std::printf("Błąd w pętli timelapse: %s\n", e.what());
        std::fflush(stdout);
    } catch (...) {
        std::printf("Błąd w pętli timelapse\n");
        std::fflush(stdout);
    }
}

}  // namespace kavrel::timelapse

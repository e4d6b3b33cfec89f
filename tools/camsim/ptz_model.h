// The simulated camera's mechanical position: pan and tilt in [-1, 1], zoom in [0, 1]
// (ONVIF's generic spaces). Velocities move it until stopped; a preset moves it to a stored
// position, at once or, with a slew speed, over time. Thread-safe: the ONVIF half writes it, the picture renderer reads it.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace camsim {

struct PtzPosition {
    double pan = 0.0;
    double tilt = 0.0;
    double zoom = 0.0;
};

class PtzModel {
public:
    using Clock = std::chrono::steady_clock;

    // Units per second at velocity 1.0.
    static constexpr double kPanTiltSpeed = 0.5;
    static constexpr double kZoomSpeed = 0.5;

    void set_velocity(double pan, double tilt, double zoom);
    void stop(bool pan_tilt = true, bool zoom = true);
    void jump_to(const PtzPosition& target);
    // Degrees per second for moves to a preset; 0 (the default): they jump.
    // Pan -1..1 spans 360 degrees and tilt -1..1 180 degrees; zoom arrives with them.
    static constexpr double kPanDegreesPerUnit = 180.0;
    static constexpr double kTiltDegreesPerUnit = 90.0;
    void set_slew(double degrees_per_second);
    // Goes to `target` at the slew speed, all axes arriving together (a jump without one).
    void move_to(const PtzPosition& target);
    PtzPosition position() const;
    bool moving() const;

private:
    void advance_locked(Clock::time_point now) const;

    mutable std::mutex mutex_;
    mutable PtzPosition pos_;
    mutable Clock::time_point last_ = Clock::now();
    double v_pan_ = 0.0, v_tilt_ = 0.0, v_zoom_ = 0.0;
    double slew_ = 0.0;
    // A move to a preset under way.
    struct Slew {
        PtzPosition from, to;
        Clock::time_point start;
        double seconds = 0.0;
    };
    mutable std::optional<Slew> slewing_;
};

}  // namespace camsim

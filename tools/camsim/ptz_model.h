// The simulated camera's mechanical position: pan and tilt in [-1, 1], zoom in [0, 1]
// (ONVIF's generic spaces). Velocities move it until stopped; presets jump to a stored
// position. Thread-safe: the ONVIF half writes it, the picture renderer reads it.
#pragma once

#include <chrono>
#include <mutex>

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
    PtzPosition position() const;
    bool moving() const;

private:
    void advance_locked(Clock::time_point now) const;

    mutable std::mutex mutex_;
    mutable PtzPosition pos_;
    mutable Clock::time_point last_ = Clock::now();
    double v_pan_ = 0.0, v_tilt_ = 0.0, v_zoom_ = 0.0;
};

}  // namespace camsim

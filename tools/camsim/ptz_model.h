// The simulated camera's mechanical position: pan and tilt in [-1, 1], zoom in [0, 1]
// (ONVIF's generic spaces). Velocities move it until stopped; a preset moves it to a stored
// position, at once or, with a slew speed, over time. Its motors (lens.h) may be slower or
// faster than the defaults and may start and stop late. Thread-safe: the ONVIF half writes it,
// the picture renderer reads it.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

#include "lens.h"

namespace camsim {

struct PtzPosition {
    double pan = 0.0;
    double tilt = 0.0;
    double zoom = 0.0;
};

class PtzModel {
public:
    using Clock = std::chrono::steady_clock;

    // Units per second at velocity 1.0 of the default motors.
    static constexpr double kPanTiltSpeed = 0.5;
    static constexpr double kZoomSpeed = 0.5;

    // Takes effect after the motor's start delay (a Stop: after its stop delay).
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
    // A relative move: by these units, at the motors' full speed, after the start delay.
    void move_by(double pan, double tilt, double zoom);
    PtzPosition position() const;
    bool moving() const;

    void set_motor(const Motor& motor);
    Motor motor() const;
    void set_lens(const Lens& lens);
    Lens lens() const;
    // Width / height of the picture (for the field of view up and down).
    void set_picture_aspect(double aspect);
    double picture_aspect() const;

private:
    struct Change {
        Clock::time_point at;
        std::optional<double> pan, tilt, zoom;  // an absent axis keeps its velocity
    };
    void advance_locked(Clock::time_point now) const;
    void integrate_locked(Clock::time_point until) const;

    mutable std::mutex mutex_;
    mutable PtzPosition pos_;
    mutable Clock::time_point last_ = Clock::now();
    mutable double v_pan_ = 0.0, v_tilt_ = 0.0, v_zoom_ = 0.0;
    // Velocity changes the motors have been told of and not yet carried out, oldest first.
    mutable std::deque<Change> pending_;
    double slew_ = 0.0;
    Motor motor_;
    Lens lens_;
    double aspect_ = 16.0 / 9.0;
    // A move to a preset, or a relative move, under way.
    struct Slew {
        PtzPosition from, to;
        Clock::time_point start;
        double seconds = 0.0;
        bool relative = false;  // starts from wherever the camera is when it begins
    };
    mutable std::optional<Slew> slewing_;
};

}  // namespace camsim

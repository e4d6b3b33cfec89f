/*
 * Works out the camera's position on demand, with no timer or thread. Motion is either a constant
 * velocity or a timed journey in slewing_, and starting one cancels the other. Calls that read or
 * change the motion take mutex_ and first run advance_locked, which brings pos_ up to the present.
 */
#include "ptz_model.h"

#include <algorithm>
#include <cmath>

namespace camsim {

// The caller must hold mutex_. It is const yet updates the state, so that position() and moving()
// can bring it up to date.
void PtzModel::advance_locked(Clock::time_point now) const {
    const double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    if (slewing_) {
        const Slew& s = *slewing_;
        // The share of the journey completed: 2 s into an 8 s journey f is 0.25, and each axis has
        // covered a quarter of its way, so all arrive together.
        const double f = std::clamp(std::chrono::duration<double>(now - s.start).count() / s.seconds, 0.0, 1.0);
        pos_.pan = s.from.pan + (s.to.pan - s.from.pan) * f;
        pos_.tilt = s.from.tilt + (s.to.tilt - s.from.tilt) * f;
        pos_.zoom = s.from.zoom + (s.to.zoom - s.from.zoom) * f;
        if (f >= 1.0) slewing_.reset();
        return;
    }
    // An axis halts at its limit but keeps its velocity, so moving() stays true there until a
    // stop.
    pos_.pan = std::clamp(pos_.pan + v_pan_ * kPanTiltSpeed * dt, -1.0, 1.0);
    pos_.tilt = std::clamp(pos_.tilt + v_tilt_ * kPanTiltSpeed * dt, -1.0, 1.0);
    pos_.zoom = std::clamp(pos_.zoom + v_zoom_ * kZoomSpeed * dt, 0.0, 1.0);
}

void PtzModel::set_velocity(double pan, double tilt, double zoom) {
    std::lock_guard lock(mutex_);
    // Settles the time so far at the old velocity; otherwise the new one would apply to it as
    // well.
    advance_locked(Clock::now());
    slewing_.reset();
    v_pan_ = pan;
    v_tilt_ = tilt;
    v_zoom_ = zoom;
}

void PtzModel::stop(bool pan_tilt, bool zoom) {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());
    // Stopping pan and tilt abandons the whole journey, its zoom included, while a zoom-only stop
    // lets it run on.
    if (pan_tilt) slewing_.reset();
    if (pan_tilt) v_pan_ = v_tilt_ = 0.0;
    if (zoom) v_zoom_ = 0.0;
}

void PtzModel::jump_to(const PtzPosition& target) {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());
    v_pan_ = v_tilt_ = v_zoom_ = 0.0;
    slewing_.reset();
    pos_ = target;
}

void PtzModel::set_slew(double degrees_per_second) {
    std::lock_guard lock(mutex_);
    // Applies from the next move_to; a journey under way keeps its duration. Negative speeds
    // become 0, which means jumping.
    slew_ = std::max(0.0, degrees_per_second);
}

void PtzModel::move_to(const PtzPosition& target) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    advance_locked(now);
    v_pan_ = v_tilt_ = v_zoom_ = 0.0;
    // The axis with further to go sets the duration: 90 degrees of pan and 20 of tilt at 30
    // degrees per second take 3 s. Zoom does not count, so a change of zoom alone is immediate,
    // and advance_locked never divides by a zero duration.
    const double degrees = std::max(std::abs(target.pan - pos_.pan) * kPanDegreesPerUnit,
                                    std::abs(target.tilt - pos_.tilt) * kTiltDegreesPerUnit);
    if (slew_ <= 0.0 || degrees <= 0.0) {
        slewing_.reset();
        pos_ = target;
        return;
    }
    slewing_ = Slew{pos_, target, now, degrees / slew_};
}

PtzPosition PtzModel::position() const {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());
    return pos_;
}

bool PtzModel::moving() const {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());  // a journey that has arrived ends here
    return v_pan_ != 0.0 || v_tilt_ != 0.0 || v_zoom_ != 0.0 || slewing_.has_value();
}

}  // namespace camsim

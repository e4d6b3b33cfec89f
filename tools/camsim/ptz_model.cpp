#include "ptz_model.h"

#include <algorithm>

namespace camsim {

void PtzModel::advance_locked(Clock::time_point now) const {
    const double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    pos_.pan = std::clamp(pos_.pan + v_pan_ * kPanTiltSpeed * dt, -1.0, 1.0);
    pos_.tilt = std::clamp(pos_.tilt + v_tilt_ * kPanTiltSpeed * dt, -1.0, 1.0);
    pos_.zoom = std::clamp(pos_.zoom + v_zoom_ * kZoomSpeed * dt, 0.0, 1.0);
}

void PtzModel::set_velocity(double pan, double tilt, double zoom) {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());
    v_pan_ = pan;
    v_tilt_ = tilt;
    v_zoom_ = zoom;
}

void PtzModel::stop(bool pan_tilt, bool zoom) {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());
    if (pan_tilt) v_pan_ = v_tilt_ = 0.0;
    if (zoom) v_zoom_ = 0.0;
}

void PtzModel::jump_to(const PtzPosition& target) {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());
    v_pan_ = v_tilt_ = v_zoom_ = 0.0;
    pos_ = target;
}

PtzPosition PtzModel::position() const {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());
    return pos_;
}

bool PtzModel::moving() const {
    std::lock_guard lock(mutex_);
    return v_pan_ != 0.0 || v_tilt_ != 0.0 || v_zoom_ != 0.0;
}

}  // namespace camsim

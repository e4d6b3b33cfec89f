#include "ptz_model.h"

#include <algorithm>
#include <cmath>

namespace camsim {

void PtzModel::integrate_locked(Clock::time_point until) const {
    const double dt = std::chrono::duration<double>(until - last_).count();
    if (dt <= 0.0) return;
    last_ = until;
    if (slewing_) {
        const Slew& s = *slewing_;
        const double f = s.seconds <= 0.0 ? 1.0
                                          : std::clamp(std::chrono::duration<double>(until - s.start).count() /
                                                           s.seconds, 0.0, 1.0);
        if (until < s.start) return;
        pos_.pan = s.from.pan + (s.to.pan - s.from.pan) * f;
        pos_.tilt = s.from.tilt + (s.to.tilt - s.from.tilt) * f;
        pos_.zoom = s.from.zoom + (s.to.zoom - s.from.zoom) * f;
        if (f >= 1.0) slewing_.reset();
        return;
    }
    pos_.pan = std::clamp(pos_.pan + v_pan_ * motor_.pan_speed * dt, -1.0, 1.0);
    pos_.tilt = std::clamp(pos_.tilt + v_tilt_ * motor_.tilt_speed * dt, -1.0, 1.0);
    pos_.zoom = std::clamp(pos_.zoom + v_zoom_ * motor_.zoom_speed * dt, 0.0, 1.0);
}

void PtzModel::advance_locked(Clock::time_point now) const {
    while (!pending_.empty() && pending_.front().at <= now) {
        const Change change = pending_.front();
        pending_.pop_front();
        integrate_locked(std::max(change.at, last_));
        if (change.pan) v_pan_ = *change.pan;
        if (change.tilt) v_tilt_ = *change.tilt;
        if (change.zoom) v_zoom_ = *change.zoom;
        if (change.pan || change.tilt) slewing_.reset();
    }
    integrate_locked(now);
}

void PtzModel::set_velocity(double pan, double tilt, double zoom) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    advance_locked(now);
    if (motor_.start_delay.count() <= 0) {
        slewing_.reset();
        v_pan_ = pan;
        v_tilt_ = tilt;
        v_zoom_ = zoom;
        return;
    }
    pending_.push_back({now + motor_.start_delay, pan, tilt, zoom});
}

void PtzModel::stop(bool pan_tilt, bool zoom) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    advance_locked(now);
    if (motor_.stop_delay.count() <= 0) {
        // Moves told but not yet started are called off as well.
        pending_.clear();
        if (pan_tilt) slewing_.reset();
        if (pan_tilt) v_pan_ = v_tilt_ = 0.0;
        if (zoom) v_zoom_ = 0.0;
        return;
    }
    Change change{now + motor_.stop_delay, {}, {}, {}};
    if (pan_tilt) change.pan = change.tilt = 0.0;
    if (zoom) change.zoom = 0.0;
    // A move told for later than the Stop's effect is called off with it.
    std::erase_if(pending_, [&](const Change& c) { return c.at >= change.at; });
    pending_.push_back(change);
}

void PtzModel::jump_to(const PtzPosition& target) {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());
    v_pan_ = v_tilt_ = v_zoom_ = 0.0;
    pending_.clear();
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
    pending_.clear();
    const double degrees = std::max(std::abs(target.pan - pos_.pan) * kPanDegreesPerUnit,
                                    std::abs(target.tilt - pos_.tilt) * kTiltDegreesPerUnit);
    if (slew_ <= 0.0 || degrees <= 0.0) {
        slewing_.reset();
        pos_ = target;
        return;
    }
    slewing_ = Slew{pos_, target, now, degrees / slew_};
}

void PtzModel::move_by(double pan, double tilt, double zoom) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    advance_locked(now);
    v_pan_ = v_tilt_ = v_zoom_ = 0.0;
    pending_.clear();
    const PtzPosition to{std::clamp(pos_.pan + pan, -1.0, 1.0), std::clamp(pos_.tilt + tilt, -1.0, 1.0),
                         std::clamp(pos_.zoom + zoom, 0.0, 1.0)};
    const auto seconds_for = [](double units, double speed) { return speed > 0.0 ? std::abs(units) / speed : 0.0; };
    const double seconds = std::max({seconds_for(to.pan - pos_.pan, motor_.pan_speed),
                                     seconds_for(to.tilt - pos_.tilt, motor_.tilt_speed),
                                     seconds_for(to.zoom - pos_.zoom, motor_.zoom_speed)});
    slewing_ = Slew{pos_, to, now + motor_.start_delay, seconds, true};
}

PtzPosition PtzModel::position() const {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());
    return pos_;
}

bool PtzModel::moving() const {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());  // a journey that has arrived ends here
    return v_pan_ != 0.0 || v_tilt_ != 0.0 || v_zoom_ != 0.0 || slewing_.has_value() || !pending_.empty();
}

void PtzModel::set_motor(const Motor& motor) {
    std::lock_guard lock(mutex_);
    advance_locked(Clock::now());
    motor_ = motor;
}

Motor PtzModel::motor() const {
    std::lock_guard lock(mutex_);
    return motor_;
}

void PtzModel::set_lens(const Lens& lens) {
    std::lock_guard lock(mutex_);
    lens_ = lens;
}

Lens PtzModel::lens() const {
    std::lock_guard lock(mutex_);
    return lens_;
}

void PtzModel::set_picture_aspect(double aspect) {
    std::lock_guard lock(mutex_);
    if (aspect > 0.0) aspect_ = aspect;
}

double PtzModel::picture_aspect() const {
    std::lock_guard lock(mutex_);
    return aspect_;
}

}  // namespace camsim

// Point and steer, the end of a move: the settling after a Stop, what it teaches of the camera
// and how that is kept per remembered camera, the correction, the watchdog on every phase, and
// the outcome.
#include "steer/point_steer.h"

#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "common/settings.h"
#include "steer/picture_motion.h"
#include "steer/point_steer_internal.h"

namespace kavrel::steer {
using namespace point_steer_detail;
namespace {

constexpr double kLargestFollowedStep = 0.2;  // of the width or height between two pictures
constexpr double kStopGrace = 0.4;  // seconds beyond the coast before a Stop counts as not taken

QString settings_key(const std::string& key) {
    return "point_steer/" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(key)));
}

}  // namespace

CameraMotion& PointSteer::motion() {
    const std::string key = camera_ ? camera_->remembered_as : std::string();
    auto it = motions_.find(key);
    if (it != motions_.end()) return it->second;
    CameraMotion kept;
    if (!key.empty()) {
        const auto settings = settings::open();
        if (auto parsed = parse_motion_text(settings->value(settings_key(key)).toString().toStdString()))
            kept = *parsed;
    }
    return motions_[key] = kept;
}

std::optional<CameraMotion> PointSteer::motion_of(const std::string& key) const {
    const auto it = motions_.find(key);
    if (it == motions_.end()) return std::nullopt;
    return it->second;
}

void PointSteer::keep_motion() {
    if (!camera_ || camera_->remembered_as.empty()) return;
    const auto settings = settings::open();
    settings->setValue(settings_key(camera_->remembered_as), QString::fromStdString(motion_text(motion())));
}

double PointSteer::axis_left(int axis) const {
    if (axis == 1) return move_.sign_x * job_.point.x;
    if (axis == 2) return move_.sign_y * job_.point.y / aspect_;
    return remaining();
}

bool PointSteer::stop_held(const Measurement& m) {
    // Still moving well after the camera's coast: it did not take the Stop. Sent again, twice at most.
    const double since = seconds_between(*move_.stop_sent, m.at);
    if (move_.still_frames == 0 && since > motion().coast + kStopGrace * (1 + move_.stop_resends) && move_.stop_resends < 2) {
        ++move_.stop_resends;
        send_stop();
        return false;
    }
    return true;
}

void PointSteer::turn_settling(const Measurement& m) {
    stop_held(m);
    if (move_.still_frames < kStillFrames || seconds_between(*move_.stop_sent, m.at) < 0.08) return;
    MoveLesson lesson;
    if (move_.by_clock || move_.stop_resends > 0) {
        after_turn();  // too short to teach anything, or the camera's coast not what it is
        return;
    }
    if (move_.first_motion) lesson.start_delay = seconds_between(move_.requested, *move_.first_motion);
    if (move_.speed_at_stop > 0.02)
        lesson.coast = std::max(0.01, (move_.remaining_at_stop - axis_left(move_.stop_axis)) / move_.speed_at_stop);
    // An axis teaches its rate where it was driven clearly and went a good way: a slow or short
    // one measures mostly noise.
    const auto teaches = [](double velocity, double turned, double speed) {
        return std::abs(velocity) >= 0.02 && std::abs(turned) >= 0.03 && std::abs(speed) > 0.03;
    };
    if (teaches(move_.velocity_pan, move_.turned_x, stop_axes_speeds_.first))
        lesson.pan_rate = std::abs(stop_axes_speeds_.first) / std::abs(move_.velocity_pan);
    if (teaches(move_.velocity_tilt, move_.turned_y / aspect_, stop_axes_speeds_.second))
        lesson.tilt_rate = std::abs(stop_axes_speeds_.second) / std::abs(move_.velocity_tilt);
    motion() = learn_from(motion(), lesson);
    keep_motion();
    after_turn();
}

void PointSteer::after_turn_without_correction() {
    job_.corrections = std::max(job_.corrections, 1);
    after_turn();
}

void PointSteer::after_turn() {
    // A camera's own RelativeMove may jump further between two pictures than their comparison
    // can follow: then the picture cannot tell where the point went, and the camera's word is taken.
    if (phase_ == Phase::RelativeTurning && move_.largest_step > kLargestFollowedStep) {
        job_.point = {};
        job_.unmeasured = true;
    }
    // A box's centre is judged by the picture it zooms to.
    const double tolerance = rules_.tolerance / std::max(1.0, job_.zoom);
    if (job_.turn && distance_in_widths(job_.point, aspect_) > tolerance && job_.corrections < 1) {
        ++job_.corrections;
        if (phase_ == Phase::RelativeTurning) start_relative_turn();
        else start_turn();
        return;
    }
    if (std::abs(std::log(job_.zoom)) > 1e-3) return start_zoom();
    finish(SteerOutcome::End::Settled);
}

void PointSteer::zoom_settling(const Measurement& m) {
    stop_held(m);
    if (move_.still_frames < kStillFrames || seconds_between(*move_.stop_sent, m.at) < 0.08) return;
    const double wanted = std::log(job_.zoom);
    MoveLesson lesson;
    if (move_.stop_resends > 0) move_.by_clock = true;  // nothing to learn from this one either
    if (move_.first_motion && !move_.by_clock) lesson.start_delay = seconds_between(move_.requested, *move_.first_motion);
    const double left = std::copysign(1.0, wanted) * (wanted - job_.log_scale_done);
    if (move_.speed_at_stop > 0.02 && !move_.by_clock) {
        lesson.coast = std::max(0.01, (move_.remaining_at_stop - left) / move_.speed_at_stop);
        lesson.zoom_rate = move_.speed_at_stop / std::abs(move_.velocity_zoom);
    }
    motion() = learn_from(motion(), lesson);
    keep_motion();
    if (std::abs(left) > rules_.scale_tolerance && !job_.zoom_corrected) {
        job_.zoom_corrected = true;
        return start_zoom();
    }
    finish(SteerOutcome::End::Settled);
}

void PointSteer::check_time() {
    if (!busy()) return watchdog_->stop();
    const auto now = Clock::now();
    const double since_request = seconds_between(move_.requested, now);
    const double start_allowance = motion().start_delay + 1.5;
    // Counted on the pictures measured, not on our clock: on a loaded machine they come late,
    // and a motion not measured yet is no motion not made.
    const auto pictures_since = [&](std::chrono::steady_clock::time_point from) {
        return move_.last_measure ? seconds_between(from, *move_.last_measure) : 0.0;
    };
    switch (phase_) {
    case Phase::Probing:
        if (since_request > 5.0) {
            relative_offered_[camera_->session.get()] = false;
            go();
        }
        break;
    case Phase::Turning:
    case Phase::Zooming:
        if (!move_.first_motion && pictures_since(move_.requested) > start_allowance) {
            send_stop();
            // At the end of the zoom range nothing moves: that is where a zoom ends.
            if (phase_ == Phase::Zooming) return finish(SteerOutcome::End::Settled);
            // Too small a turn for this camera to make: where it is will do.
            if (move_.planned < 0.03) return after_turn_without_correction();
            return finish(SteerOutcome::End::Failed, "obraz się nie poruszył");
        }
        if (move_.last_motion && pictures_since(*move_.last_motion) > 0.8) {
            send_stop();  // stopped at a limit of its range
            if (phase_ == Phase::Zooming) return finish(SteerOutcome::End::Settled);
            return after_turn();
        }
        if (since_request > 6.0) {
            send_stop();
            return finish(SteerOutcome::End::Failed, "kamera nie doszła do celu");
        }
        break;
    case Phase::TurnSettling:
    case Phase::ZoomSettling:
        // Pictures that stopped coming, or a picture that never stands still.
        if (move_.stop_sent && seconds_between(*move_.stop_sent, now) > 2.5) {
            if (phase_ == Phase::TurnSettling) return after_turn();
            return finish(SteerOutcome::End::Settled);
        }
        break;
    case Phase::RelativeTurning:
        if ((!move_.first_motion && since_request > start_allowance + 1.0) || since_request > 6.0) after_turn();
        break;
    case Phase::Idle:
        break;
    }
}

void PointSteer::finish(SteerOutcome::End end, const std::string& why) {
    SteerOutcome outcome;
    outcome.end = end;
    outcome.relative = camera_ && relative_offered_[camera_->session.get()];
    outcome.error = job_.turn ? distance_in_widths(job_.point, aspect_) : 0.0;
    outcome.measured = !job_.unmeasured;
    outcome.zoom = std::exp(job_.log_scale_done);
    outcome.zoom_asked = job_.zoom;
    outcome.seconds = seconds_between(job_.started, Clock::now());
    outcome.corrections = job_.corrections;
    outcome.why = why;
    phase_ = Phase::Idle;
    meter_->stop();
    watchdog_->stop();
    stop_timer_->stop();
    timed_stop_ = nullptr;
    if (end == SteerOutcome::End::Failed) say(why);
    emit finished(outcome);
}

}  // namespace kavrel::steer

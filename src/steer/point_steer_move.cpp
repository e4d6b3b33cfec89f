// Point and steer, the move: a job begun (RelativeMove probed once per session), the turn or
// zoom requested, each picture's measurement followed, and the Stop timed by the picture or the
// clock.
#include "steer/point_steer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "onvif/error.h"
#include "onvif/ptz_spaces.h"
#include "onvif/session.h"
#include "ptz/stop_retry.h"
#include "steer/picture_motion.h"
#include "steer/point_steer_internal.h"

namespace kavrel::steer {
using namespace point_steer_detail;
namespace {

constexpr double kMovedShift = 0.0015;  // of the width between two pictures: the picture moves
constexpr double kMovedScale = 0.002;   // of the log scale
// Compared with the sum of the shifts, not with one of them: at 0.001 a picture, which kMovedShift
// counts as still, the fourth picture brings the sum to 0.004 and the start is noticed.
constexpr double kFirstMotion = 0.003;  // of the width since the request: the camera has started
constexpr double kFirstScale = 0.006;   // of the log scale

}  // namespace

// The camera is looked up anew for each gesture and then held in camera_, so every request of one
// job goes to the same session. Without a session the gesture is dropped, but a move already under
// way has been taken over by then.
void PointSteer::begin(Job job) {
    if (shut_down_) return;
    if (busy()) take_over();  // the newer gesture wins; the older move's Stop goes first
    camera_ = camera_lookup_ ? camera_lookup_() : std::nullopt;
    if (!camera_ || !camera_->session) {
        say("brak sesji PTZ (kamera niepołączona)");
        return;
    }
    // Answers and timed Stops capture this number and compare it when they run, so those of an
    // older gesture cannot act on the new job.
    ++generation_;
    job_ = job;
    job_.started = Clock::now();
    watchdog_->start();
    probe_then_go();
}

// Goes on at once when this session's answer is known. Otherwise the job waits in Phase::Probing,
// where measurements are ignored, until the lane's answer comes back to the UI thread. The session
// pointer serves as a map key; the answer does not dereference it.
void PointSteer::probe_then_go() {
    const onvif::Session* key = camera_->session.get();
    if (relative_offered_.count(key)) return go();
    phase_ = Phase::Probing;
    move_ = Move{};
    move_.requested = Clock::now();
    const std::shared_ptr<Alive> alive = alive_;
    const unsigned generation = generation_;
    push_(camera_->session, ptz::SessionLane::Kind::Other, [alive, generation, key](onvif::Session& session) {
        bool offered = false;
        try {
            const auto configurations = session.get_configurations();
            // One node offering the space is enough here, but the first configuration's options
            // must then confirm it. With no configurations the nodes' answer stands.
            for (const onvif::PtzNode& node : session.get_nodes()) offered = offered || onvif::offers_fov_relative_move(node.spaces);
            if (offered && !configurations.empty())
                offered = onvif::offers_fov_relative_move(session.get_configuration_options(configurations[0].token));
        } catch (const std::exception&) {
            // The failure becomes an answer instead of leaving the task, because the job waits in
            // Probing for the posted call below.
            offered = false;  // a camera that does not answer these has no RelativeMove for us
        }
        // Held from the check of the pointer until the call is posted. The call itself runs later
        // on the steer's own thread, and Qt drops it if the object is gone by then.
        std::lock_guard lock(alive->mutex);
        if (!alive->steer) return;
        PointSteer* steer = alive->steer;
        QMetaObject::invokeMethod(steer, [steer, generation, key, offered] {
            // Stored even when the gesture that asked is over: it is a fact about the session, and
            // the next gesture can use it. Going on with the job does depend on the phase and the
            // generation.
            steer->relative_offered_[key] = offered;
            if (steer->phase_ == Phase::Probing && steer->generation_ == generation) steer->go();
        }, Qt::QueuedConnection);
    });
}

// Picks the next step of the job: a turn while the point is too far from the middle, else the
// zoom, else the end. The turn comes first and returns, so a job with both does not zoom here yet.
void PointSteer::go() {
    const bool relative = relative_offered_[camera_->session.get()];
    // Zooming in magnifies what is left of the error, so the tolerance shrinks with it: for a zoom
    // of 4 a quarter of it is allowed. A zoom out (below 1) keeps the full tolerance.
    if (job_.turn && distance_in_widths(job_.point, aspect_) > rules_.tolerance / std::max(1.0, job_.zoom)) {
        if (relative) start_relative_turn();
        else start_turn();
        return;
    }
    // Zoom is handled as a logarithm, so in and out are symmetric: 2 gives 0.693 and 0.5 gives
    // -0.693. A factor within about 0.1% of 1 counts as no zoom.
    if (std::abs(std::log(job_.zoom)) > 1e-3) return start_zoom();
    finish(SteerOutcome::End::Settled);
}

// Expects velocities with the camera's signs already applied; the spaces come from the template.
// The token and the velocity are copied into the task, as camera_ may be replaced before the lane
// runs it.
void PointSteer::send_move(double pan, double tilt, double zoom) {
    onvif::PtzSpeed v;
    const auto& t = camera_->velocity_template;
    v.pan_tilt = onvif::Vector2D{pan, tilt, t.pan_tilt ? t.pan_tilt->space : std::nullopt};
    // The zoom part is left out when the template has none and no zoom is asked, so a plain turn
    // does not carry it.
    if (t.zoom || zoom != 0) v.zoom = onvif::Vector1D{zoom, t.zoom ? t.zoom->space : std::nullopt};
    push_(camera_->session, ptz::SessionLane::Kind::Move, [token = camera_->profile_token, v](onvif::Session& s) {
        try {
            s.continuous_move(token, v);
        } catch (const std::exception& e) {
            // Reported and no more: the phase is not changed from here.
            say(std::string("ruch nie doszedł do kamery: ") + e.what());
        }
    });
}

// Queues the Stop without touching the phase or move_; stop_at() does that bookkeeping for a Stop
// that leads to settling.
void PointSteer::send_stop() {
    push_(camera_->session, ptz::SessionLane::Kind::Stop,
          [token = camera_->profile_token, axes = camera_->stop_axes](onvif::Session& s) {
              try {
                  ptz::stop_with_retries(s, token, axes);
              } catch (const std::exception& e) {
                  say(std::string("Stop nie doszedł do kamery: ") + e.what());
              }
          });
}

// Needs a point off the middle, since the direction is divided by its distance; go() comes here
// only beyond the tolerance. Used for first turns, corrections and the fallback from a refused
// RelativeMove.
void PointSteer::start_turn() {
    CameraMotion& m = motion();
    // A leftover timed Stop would make turning() and consider_stop() believe this move's Stop is
    // already arranged.
    timed_stop_ = nullptr;
    move_ = Move{};
    move_.requested = Clock::now();
    // x is in picture widths and y in heights, growing downwards; dividing y by the aspect puts
    // both in widths. At 16:9 the point (0.3, 0.2) gives dy 0.1125, length 0.320 and direction
    // (0.936, 0.351).
    const double dx = job_.point.x, dy = job_.point.y / aspect_;
    const double length = std::hypot(dx, dy);
    move_.direction_x = dx / length;
    move_.direction_y = dy / length;
    move_.planned = length;
    ServoRules rules = rules_;
    // A correction goes slowly: short ones are stopped by the clock, whose error grows with the speed.
    if (job_.corrections > 0)
        rules.move_time = std::clamp(length / rules.correction_speed, rules.correction_time, rules_.move_time);
    const TurnVelocity v = turn_velocity(job_.point.x, -job_.point.y, m, rules);
    // Kept before the signs, so that a sign found wrong during the move can be flipped and the
    // same velocity sent again.
    move_.velocity_pan = v.pan;
    move_.velocity_tilt = v.tilt;
    move_.pan_on = v.pan != 0;
    move_.tilt_on = v.tilt != 0;
    // Fixed for the whole move: once the point crosses the middle the way left turns negative
    // instead of changing its reference.
    move_.sign_x = job_.point.x >= 0 ? 1 : -1;
    move_.sign_y = job_.point.y >= 0 ? 1 : -1;
    move_.speed = 0;
    // Pan takes two signs, the one learnt from the picture and the one of the family's pad; tilt
    // has only the learnt one.
    send_move(v.pan * m.pan_sign * camera_->pan_sign, v.tilt * m.tilt_sign, 0);
    meter_->start(false);
    phase_ = Phase::Turning;
    stop_by_clock(planned_seconds(job_.point.x, -job_.point.y, v, m), Phase::TurnSettling);
}

// The camera ends this turn by itself, so no Stop is timed for it; on_measurement() takes it as
// done when the picture has moved and then stood still.
void PointSteer::start_relative_turn() {
    move_ = Move{};
    move_.requested = Clock::now();
    // The field-of-view space runs from -1 to 1 across the picture with y up, while the point lies
    // up to 0.5 from the middle with y down. A point at (0.25, -0.25) becomes (0.5, 0.5).
    const onvif::PtzVector translation{
        onvif::Vector2D{std::clamp(2 * job_.point.x, -1.0, 1.0), std::clamp(-2 * job_.point.y, -1.0, 1.0),
                        std::string(onvif::kFovTranslationSpace)},
        std::nullopt};
    const onvif::Session* key = camera_->session.get();
    push_(camera_->session, ptz::SessionLane::Kind::Other,
          [alive = alive_, generation = generation_, key, token = camera_->profile_token,
           translation](onvif::Session& s) {
              try {
                  s.relative_move(token, translation);
              } catch (const onvif::OnvifError& e) {
                  // Other kinds of error do not show that the camera refused the request, so
                  // RelativeMove stays on offer and the turn is not repeated another way.
                  say(std::string("RelativeMove nie doszedł do kamery: ") + e.what());
                  // A camera that lists RelativeMove and then refuses it: ContinuousMove from now on.
                  if (e.kind() != onvif::OnvifError::Kind::Fault) return;
                  std::lock_guard lock(alive->mutex);
                  if (!alive->steer) return;
                  PointSteer* steer = alive->steer;
                  QMetaObject::invokeMethod(steer, [steer, generation, key] {
                      // The refusal is remembered for the session even if the gesture is over; the
                      // same job restarts as a ContinuousMove only while it is still waiting on
                      // this turn.
                      steer->relative_offered_[key] = false;
                      if (steer->phase_ == Phase::RelativeTurning && steer->generation_ == generation) steer->start_turn();
                  }, Qt::QueuedConnection);
              } catch (const std::exception& e) {
                  say(std::string("RelativeMove nie doszedł do kamery: ") + e.what());
              }
          });
    meter_->start(false);
    phase_ = Phase::RelativeTurning;
}

void PointSteer::start_zoom() {
    CameraMotion& m = motion();
    timed_stop_ = nullptr;
    move_ = Move{};
    move_.requested = Clock::now();
    // Signed, unlike the way left in zooming(): negative means zooming out. What earlier moves of
    // the job reached is taken off, so a correction goes only the rest.
    const double left = std::log(job_.zoom) - job_.log_scale_done;
    ServoRules rules = rules_;
    if (job_.zoom_corrected)
        rules.move_time = std::clamp(std::abs(left) / rules.correction_speed, rules.correction_time, rules_.move_time);
    move_.velocity_zoom = zoom_velocity(left, m, rules);
    move_.scale_at_start = job_.log_scale_done;
    send_move(0, 0, move_.velocity_zoom * m.zoom_sign);
    meter_->start(true);
    phase_ = Phase::Zooming;
    // An unknown rate (0) would be a division by zero, so the picture alone then decides the Stop.
    // With 0.693 to go, a rate of 0.5 and velocity 0.7, the planned time is 0.693 / 0.35, about
    // 1.98 s.
    if (m.zoom_rate > 0) stop_by_clock(std::abs(left) / (m.zoom_rate * std::abs(move_.velocity_zoom)), Phase::ZoomSettling);
}

// The point's offset projected on the direction the move started with: positive before the middle,
// negative past it, while a sideways miss does not count. From a start at (0.3, 0.2), a point now
// at (0.1, 0.067) has 0.107 widths left, a third of the 0.320.
double PointSteer::remaining() const {
    return job_.point.x * move_.direction_x + job_.point.y / aspect_ * move_.direction_y;
}

// Adds each picture's shift or scale to the job, updates the signs of motion, fits the speeds, and
// then hands over to the phase's handler. The order matters: the handlers read the speeds sample()
// has just fitted.
void PointSteer::on_measurement(const Measurement& m) {
    if (!busy() || phase_ == Phase::Probing) return;
    move_.last_measure = m.at;
    switch (phase_) {
    case Phase::Turning:
    case Phase::TurnSettling:
    case Phase::RelativeTurning: {
        job_.point.x += m.shift.x;
        job_.point.y += m.shift.y;
        // The picture slides against the camera: a turn to the right moves it left, a turn up
        // moves it down. Hence the opposite signs, which give x right and y up.
        move_.turned_x -= m.shift.x;
        move_.turned_y += m.shift.y;
        // Moving: the way made adds up (a slow turn moves less than noise between two pictures).
        const double made = std::hypot(move_.turned_x, move_.turned_y / aspect_);
        if (!move_.first_motion && made > kFirstMotion) move_.first_motion = move_.last_motion = m.at;
        // Counts the pictures since motion first showed, still ones included; above 0 it means the
        // camera has started.
        if (move_.first_motion) ++move_.motion_frames;
        if (std::abs(made - move_.progress_mark) > kFirstMotion) {
            move_.progress_mark = made;
            move_.last_motion = m.at;
        }
        if (std::hypot(m.shift.x, m.shift.y / aspect_) > kMovedShift) move_.still_frames = 0;
        else ++move_.still_frames;
        move_.largest_step = std::max({move_.largest_step, std::abs(m.shift.x), std::abs(m.shift.y)});
        if (move_.motion_frames > 0) sample(m, remaining());
        // Only a RelativeMove ends here on stillness. Motion must have been seen first, or the
        // still pictures during the camera's start delay would end it.
        if (phase_ == Phase::Turning) turning(m);
        else if (phase_ == Phase::TurnSettling) turn_settling(m);
        else if (move_.motion_frames > 0 && move_.still_frames >= kStillFrames) after_turn();
        break;
    }
    case Phase::Zooming:
    case Phase::ZoomSettling: {
        // Scales multiply, so their logarithms add up: two steps of 1.1 give 0.191, the logarithm
        // of 1.21.
        job_.log_scale_done += m.log_scale;
        const double made = std::abs(job_.log_scale_done - move_.scale_at_start);
        if (!move_.first_motion && made > kFirstScale) move_.first_motion = move_.last_motion = m.at;
        if (move_.first_motion) ++move_.motion_frames;
        if (std::abs(made - move_.progress_mark) > kFirstScale) {
            move_.progress_mark = made;
            move_.last_motion = m.at;
        }
        if (std::abs(m.log_scale) > kMovedScale) move_.still_frames = 0;
        else ++move_.still_frames;
        const double wanted = std::log(job_.zoom);
        // Made positive before the target for both directions: for a zoom of 0.5 with -0.5 done,
        // wanted is -0.693 and 0.193 is left. Past the target it turns negative.
        if (move_.motion_frames > 0) sample(m, std::copysign(1.0, wanted) * (wanted - job_.log_scale_done));
        if (phase_ == Phase::Zooming) zooming(m);
        else zoom_settling(m);
        break;
    }
    default:
        break;
    }
}

// Keeps a window of the last six samples, so the slopes follow the present speed. Until two are
// in, the speeds keep their former values, also after a retime has emptied the window.
void PointSteer::sample(const Measurement& m, double left) {
    if (move_.samples_from && m.at < *move_.samples_from) return;
    constexpr std::size_t kFitted = 6;
    const auto keep = [](std::vector<double>& v, double x) {
        v.push_back(x);
        if (v.size() > kFitted) v.erase(v.begin());
    };
    keep(move_.sample_t, seconds_between(move_.requested, m.at));
    keep(move_.sample_left, left);
    keep(move_.sample_x, phase_ == Phase::Zooming || phase_ == Phase::ZoomSettling ? 0.0 : move_.turned_x);
    keep(move_.sample_y, phase_ == Phase::Zooming || phase_ == Phase::ZoomSettling ? 0.0 : move_.turned_y);
    if (move_.sample_t.size() < 2) return;
    // The way left shrinks on a good course, so the slope is negated: from 0.30 to 0.24 in 0.2 s
    // is a speed of 0.3. A negative speed means moving away.
    move_.speed = -fitted_slope(move_.sample_t, move_.sample_left);
    move_.speed_x = fitted_slope(move_.sample_t, move_.sample_x);
    move_.speed_y = fitted_slope(move_.sample_t, move_.sample_y);
    // An axis's rate as last seen while it was driven.
    if (move_.pan_on) move_.seen_speed_x = move_.speed_x;
    // An axis let go early keeps its last driven rate here, which stop_at() records instead of the
    // rate while it coasts.
    if (move_.tilt_on) move_.seen_speed_y = move_.speed_y;
}

bool PointSteer::stop_by_clock(double planned, Phase settling) {
    const auto after = timed_stop(planned, motion(), 0.04);
    if (!after) return false;
    // From here on the picture no longer times this move: the sign check, the retiming and
    // consider_stop() all stand aside.
    move_.by_clock = true;
    timed_stop_ = [this, settling, generation = generation_] {
        // The phase is checked as well as the generation, since the move may have left its driven
        // phase within the same gesture.
        if (generation == generation_ && (phase_ == Phase::Turning || phase_ == Phase::Zooming)) stop_at(0.0, settling);
    };
    stop_timer_->start(static_cast<int>(std::lround(*after * 1000)));
    return true;
}

// The mean gap in the sample window: six samples over 0.2 s have five gaps of 0.04 s. The same
// 0.04 stands in until two samples exist.
double PointSteer::picture_interval() const {
    return move_.sample_t.size() >= 2 ? (move_.sample_t.back() - move_.sample_t.front()) / (move_.sample_t.size() - 1)
                                      : 0.04;
}

// Called for each picture of a driven move, but arranges one Stop at most. The speed passed in may
// be that of a single axis; it is stored so that stop_at() records the speed the Stop was timed
// by.
void PointSteer::consider_stop(double left, double speed, const Measurement& m, Phase settling) {
    if (move_.stop_sent || timed_stop_ || move_.by_clock) return;
    move_.speed = speed;
    // Already at or past the middle: waiting could only add to the overshoot, so no fit of the
    // speed is needed.
    if (move_.motion_frames > 2 && left <= 0) return stop_at(left, settling);
    if (move_.sample_t.size() < 2) return;
    const auto in = stop_in(left, speed, motion().coast, picture_interval());
    if (!in) return;
    // The measurement is already old when it arrives, and its age comes off the wait. With 0.10
    // left at speed 0.4, a Stop due in 0.030 s and an age of 0.012 s, the wait is 0.018 s and
    // 0.088 will be left. If the age is 0.05 s, the Stop goes now with 0.08 left.
    const double late = seconds_between(m.at, Clock::now());
    const double wait = *in - late;
    const double left_then = left - speed * std::max(*in, late);
    if (wait <= 0.002) return stop_at(left_then, settling);
    timed_stop_ = [this, left_then, settling, generation = generation_] {
        if (generation == generation_ && (phase_ == Phase::Turning || phase_ == Phase::Zooming)) stop_at(left_then, settling);
    };
    stop_timer_->start(static_cast<int>(std::lround(wait * 1000)));
}

// Records what was left and how fast it was going when the Stop went out, then switches to the
// settling phase. The count of still pictures restarts, so stillness from before the Stop does not
// pass for a settled picture.
void PointSteer::stop_at(double left_then, Phase settling) {
    send_stop();
    move_.stop_sent = Clock::now();
    move_.remaining_at_stop = left_then;
    move_.speed_at_stop = move_.speed;
    move_.still_frames = 0;
    stop_axes_speeds_ = {move_.seen_speed_x, move_.seen_speed_y};
    phase_ = settling;
}

void PointSteer::turning(const Measurement& m) {
    CameraMotion& cm = motion();
    const double left = remaining();
    // Far past the point and still going: the picture is not being followed.
    if (std::hypot(move_.turned_x, move_.turned_y / aspect_) > 2.5 * move_.planned + 0.1) {
        send_stop();
        return finish(SteerOutcome::End::Failed, "obraz przesunął się dalej, niż miał");
    }
    if (move_.sample_t.size() >= 3 && !move_.checked && !move_.by_clock && !timed_stop_) {
        move_.checked = true;
        bool resend = false;
        // An axis that turns the wrong way has the other sign on this camera.
        const double noticeable = 0.02;  // widths per second
        // The velocity before signs and the measured turn both count right as positive, so a
        // negative product means the wrong way. A slower drift is not trusted to show a direction.
        // The flip stays in the camera's record, so the next move starts with it.
        if (move_.velocity_pan != 0 && move_.speed_x * move_.velocity_pan < 0 && std::abs(move_.speed_x) > noticeable) {
            cm.pan_sign = -cm.pan_sign;
            resend = true;
        }
        if (move_.velocity_tilt != 0 && move_.speed_y * move_.velocity_tilt < 0 && std::abs(move_.speed_y) > noticeable) {
            cm.tilt_sign = -cm.tilt_sign;
            resend = true;
        }
        // After a flip the measured speed belongs to the wrong course, so it is not used for
        // retiming.
        if (!resend) {
            const double fastest = std::max(std::abs(move_.velocity_pan), std::abs(move_.velocity_tilt));
            if (const auto retimed = retimed_velocity(left, move_.speed, fastest, rules_)) {
                // One factor for both axes keeps the direction: (0.8, 0.4) retimed to 0.6 on the
                // faster axis gives 0.75 and so (0.6, 0.3).
                const double f = std::abs(*retimed) / fastest;
                move_.velocity_pan *= f;
                move_.velocity_tilt *= f;
                resend = true;
            }
        }
        if (resend) {
            // Two samples are enough to let an axis go, one fewer than this check needs, so one
            // may already be released and must stay at 0.
            send_move(move_.pan_on ? move_.velocity_pan * cm.pan_sign * camera_->pan_sign : 0.0,
                      move_.tilt_on ? move_.velocity_tilt * cm.tilt_sign : 0.0, 0);
            // The new velocity shows after the camera's start delay: measure it from then on.
            move_.samples_from = m.at + std::chrono::milliseconds(static_cast<int>(cm.start_delay * 1000 + 40));
            // Samples from two velocities in one window would give a slope that fits neither.
            move_.sample_t.clear();
            move_.sample_left.clear();
            move_.sample_x.clear();
            move_.sample_y.clear();
            return;
        }
    }
    // Each axis ends on its own: the one that gets there first is let go (its velocity 0, which
    // the camera takes after its start delay, not its stop delay); the last one ends with the Stop.
    const double rx = axis_left(1), ry = axis_left(2);
    // Rates towards the middle, in widths per second, positive while approaching. For a point
    // below the middle (sign_y 1), turning down at speed_y -0.16 gives 0.09 at 16:9.
    const double px = move_.sign_x * move_.speed_x, py = -move_.sign_y * move_.speed_y / aspect_;
    if (move_.pan_on && move_.tilt_on && move_.sample_t.size() >= 2) {
        const double interval = picture_interval();
        const auto done = [&](double r, double p) {
            const auto in = stop_in(r, p, cm.start_delay, interval);
            // Within half a picture's gap this picture is nearer to the right moment than the next
            // one.
            return in && *in <= interval / 2;
        };
        const bool x_done = done(rx, px), y_done = done(ry, py);
        // When both are due together neither is let go, and one Stop for both is left to
        // consider_stop().
        if (x_done != y_done) {
            (x_done ? move_.pan_on : move_.tilt_on) = false;
            send_move(move_.pan_on ? move_.velocity_pan * cm.pan_sign * camera_->pan_sign : 0.0,
                      move_.tilt_on ? move_.velocity_tilt * cm.tilt_sign : 0.0, 0);
        }
    }
    if (move_.pan_on && move_.tilt_on) {
        move_.stop_axis = 0;
        consider_stop(left, move_.speed, m, Phase::TurnSettling);
    } else if (move_.pan_on) {
        move_.stop_axis = 1;
        // With one axis left, its own way and rate decide; the combined ones would still include
        // the axis that is coasting.
        consider_stop(rx, px, m, Phase::TurnSettling);
    } else {
        move_.stop_axis = 2;
        consider_stop(ry, py, m, Phase::TurnSettling);
    }
}

// The turn's scheme on one axis: check the direction and retime once, then let consider_stop()
// choose the moment.
void PointSteer::zooming(const Measurement& m) {
    CameraMotion& cm = motion();
    const double wanted = std::log(job_.zoom);
    const double left = std::copysign(1.0, wanted) * (wanted - job_.log_scale_done);
    if (move_.sample_t.size() >= 3 && !move_.checked && !move_.by_clock && !timed_stop_) {
        move_.checked = true;
        std::optional<double> velocity;
        if (move_.speed < 0) {
            // The velocity is sent again unchanged; only the sign applied to it differs, and later
            // zooms of this camera start with that sign.
            cm.zoom_sign = -cm.zoom_sign;  // this camera zooms the other way
            velocity = move_.velocity_zoom;
        } else if (const auto retimed = retimed_velocity(left, move_.speed, move_.velocity_zoom, rules_)) {
            velocity = move_.velocity_zoom = *retimed;
        }
        if (velocity) {
            send_move(0, 0, *velocity * cm.zoom_sign);
            move_.samples_from = m.at + std::chrono::milliseconds(static_cast<int>(cm.start_delay * 1000 + 40));
            move_.sample_t.clear();
            move_.sample_left.clear();
            move_.sample_x.clear();
            move_.sample_y.clear();
            return;
        }
    }
    consider_stop(left, move_.speed, m, Phase::ZoomSettling);
}

}  // namespace kavrel::steer

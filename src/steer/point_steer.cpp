#include "steer/point_steer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/settings.h"
#include "onvif/error.h"
#include "onvif/ptz_spaces.h"
#include "onvif/session.h"
#include "ptz/stop_retry.h"
#include "steer/picture_motion.h"
#include "video/frame.h"

namespace kavrel::steer {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void say(const std::string& text) {
    std::printf("Wskaż i steruj: %s\n", text.c_str());
    std::fflush(stdout);
}

constexpr double kMovedShift = 0.0015;  // of the width between two pictures: the picture moves
constexpr double kMovedScale = 0.002;   // of the log scale
constexpr double kFirstMotion = 0.003;  // of the width since the request: the camera has started
constexpr double kFirstScale = 0.006;   // of the log scale
constexpr double kLargestFollowedStep = 0.2;  // of the width or height between two pictures
constexpr int kStillFrames = 3;
constexpr double kStopGrace = 0.4;  // seconds beyond the coast before a Stop counts as not taken
constexpr int kDragPixels = 8;

bool is_picture(QObject* object) {
    const QString name = object->objectName();
    return (name == "video_label" || name == "full_screen_label") && object->isWidgetType();
}

QString settings_key(const std::string& key) {
    return "point_steer/" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(key)));
}

}  // namespace

// The box while it is drawn: a window of its own above the picture (however the picture is
// drawn: an X window of the label's own too) showing only its frame, passing input through.
class PointSteer::BoxOverlay : public QWidget {
public:
    BoxOverlay()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus) {
        setObjectName("point_steer_box");
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set_box(const QRect& global) {
        setGeometry(global);
        setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(kFrame, kFrame, -kFrame, -kFrame))));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor("#ffa008"));
        p.setPen(Qt::black);  // seen on light and dark pictures alike
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.drawRect(rect().adjusted(kFrame - 1, kFrame - 1, -kFrame, -kFrame));
    }

private:
    static constexpr int kFrame = 4;
};

// A lane's answer reaches the steer only while it lives.
struct PointSteer::Alive {
    std::mutex mutex;
    PointSteer* steer = nullptr;
};

PointSteer::PointSteer(CameraLookup camera, Push push, QObject* parent)
    : QObject(parent), camera_lookup_(std::move(camera)), push_(std::move(push)) {
    alive_ = std::make_shared<Alive>();
    alive_->steer = this;
    meter_ = std::make_unique<PictureMotionMeter>([this](const Measurement& m) {
        QMetaObject::invokeMethod(this, [this, m] { on_measurement(m); }, Qt::QueuedConnection);
    });
    watchdog_ = new QTimer(this);
    watchdog_->setInterval(100);
    connect(watchdog_, &QTimer::timeout, this, [this] { check_time(); });
    stop_timer_ = new QTimer(this);
    stop_timer_->setSingleShot(true);
    stop_timer_->setTimerType(Qt::PreciseTimer);
    connect(stop_timer_, &QTimer::timeout, this, [this] {
        if (timed_stop_) {
            auto stop = std::move(timed_stop_);
            timed_stop_ = nullptr;
            stop();
        }
    });
    qApp->installEventFilter(this);
}

PointSteer::~PointSteer() {
    shut_down();
    delete box_;
}

void PointSteer::shut_down() {
    if (shut_down_) return;
    shut_down_ = true;
    {
        std::lock_guard lock(alive_->mutex);
        alive_->steer = nullptr;
    }
    meter_->shut_down();
    phase_ = Phase::Idle;
    watchdog_->stop();
    if (qApp) qApp->removeEventFilter(this);
}

void PointSteer::offer_frame(const Frame& frame) { meter_->offer(frame); }

// ---- gestures ----

bool PointSteer::is_pad_press(QObject* watched, QEvent* event) const {
    if (event->type() == QEvent::MouseButtonPress) {
        const QString name = watched->objectName();
        return name == "ptz_up_button" || name == "ptz_down_button" || name == "ptz_left_button" ||
               name == "ptz_right_button" || name == "zoom_in_button" || name == "zoom_out_button";
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat()) return false;
        switch (key->key()) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
        case Qt::Key_Plus: case Qt::Key_Minus: case Qt::Key_Equal: case Qt::Key_Space:
            return true;
        default:
            return false;
        }
    }
    return false;
}

bool PointSteer::eventFilter(QObject* watched, QEvent* event) {
    if (shut_down_) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick && type != QEvent::Wheel && type != QEvent::KeyPress)
        return false;
    // The pad's press comes to its button before the pad sends anything: the steer's Stop first.
    if (busy() && is_pad_press(watched, event)) take_over();
    if (type == QEvent::KeyPress || !is_picture(watched)) return false;
    return gesture_event(static_cast<QWidget*>(watched), event);
}

bool PointSteer::gesture_event(QWidget* picture, QEvent* event) {
    const auto point_of = [picture](QPoint p) {
        return point_on_picture(p.x() + 0.5, p.y() + 0.5, picture->width(), picture->height());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        pressed_ = true;
        dragging_ = false;
        drag_picture_ = picture;
        drag_from_ = e->position().toPoint();
        return false;  // the picture takes focus; a double-click still opens full screen
    }
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (!pressed_ || drag_picture_ != picture || !(e->buttons() & Qt::LeftButton)) return false;
        const QPoint to = e->position().toPoint();
        if (!dragging_ && (to - drag_from_).manhattanLength() > kDragPixels) dragging_ = true;
        if (dragging_) show_box(picture, drag_from_, to);
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || !pressed_ || drag_picture_ != picture) return false;
        pressed_ = false;
        const QPoint to = e->position().toPoint();
        if (dragging_) {
            dragging_ = false;
            hide_box();
            if (const auto box = box_zoom(point_of(drag_from_), point_of(to))) zoom_box(*box);
        } else if (e->modifiers() & Qt::ShiftModifier) {
            steer_to(point_of(to));
        }
        return false;
    }
    case QEvent::MouseButtonDblClick:
        pressed_ = false;  // the second press of a double-click is no drag
        dragging_ = false;
        hide_box();
        return false;
    case QEvent::Wheel: {
        const auto* e = static_cast<QWheelEvent*>(event);
        const double notches = e->angleDelta().y() / 120.0;
        if (notches != 0) zoom_by(wheel_zoom(notches));
        return true;
    }
    default:
        return false;
    }
}

void PointSteer::show_box(QWidget* picture, QPoint from, QPoint to) {
    if (!box_) box_ = new BoxOverlay;
    const QRect area(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    const QRect rect = QRect(picture->mapToGlobal(from), picture->mapToGlobal(to)).normalized().intersected(area);
    box_->set_box(rect);
    box_->show();
    box_->raise();
}

void PointSteer::hide_box() {
    if (box_) box_->hide();
}

// ---- the jobs ----

void PointSteer::steer_to(PicturePoint point) { begin(Job{point, 1.0, true, {}, 0, false, 0.0}); }

void PointSteer::zoom_box(const BoxZoom& box) { begin(Job{box.centre, box.zoom, true, {}, 0, false, 0.0}); }

void PointSteer::zoom_by(double factor) {
    // A notch while a wheel zoom runs adds to it.
    if (phase_ == Phase::Zooming && !job_.turn) {
        job_.zoom *= factor;
        return;
    }
    begin(Job{{}, factor, false, {}, 0, false, 0.0});
}

void PointSteer::take_over() {
    if (!busy()) return;
    if (phase_ != Phase::Probing) send_stop();
    finish(SteerOutcome::End::TakenOver);
}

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

void PointSteer::begin(Job job) {
    if (shut_down_) return;
    if (busy()) take_over();  // the newer gesture wins; the older move's Stop goes first
    camera_ = camera_lookup_ ? camera_lookup_() : std::nullopt;
    if (!camera_ || !camera_->session) {
        say("brak sesji PTZ (kamera niepołączona)");
        return;
    }
    ++generation_;
    job_ = job;
    job_.started = Clock::now();
    watchdog_->start();
    probe_then_go();
}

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
            for (const onvif::PtzNode& node : session.get_nodes()) offered = offered || onvif::offers_fov_relative_move(node.spaces);
            if (offered && !configurations.empty())
                offered = onvif::offers_fov_relative_move(session.get_configuration_options(configurations[0].token));
        } catch (const std::exception&) {
            offered = false;  // a camera that does not answer these has no RelativeMove for us
        }
        std::lock_guard lock(alive->mutex);
        if (!alive->steer) return;
        PointSteer* steer = alive->steer;
        QMetaObject::invokeMethod(steer, [steer, generation, key, offered] {
            steer->relative_offered_[key] = offered;
            if (steer->phase_ == Phase::Probing && steer->generation_ == generation) steer->go();
        }, Qt::QueuedConnection);
    });
}

void PointSteer::go() {
    const bool relative = relative_offered_[camera_->session.get()];
    if (job_.turn && distance_in_widths(job_.point, aspect_) > rules_.tolerance / std::max(1.0, job_.zoom)) {
        if (relative) start_relative_turn();
        else start_turn();
        return;
    }
    if (std::abs(std::log(job_.zoom)) > 1e-3) return start_zoom();
    finish(SteerOutcome::End::Settled);
}

void PointSteer::send_move(double pan, double tilt, double zoom) {
    onvif::PtzSpeed v;
    const auto& t = camera_->velocity_template;
    v.pan_tilt = onvif::Vector2D{pan, tilt, t.pan_tilt ? t.pan_tilt->space : std::nullopt};
    if (t.zoom || zoom != 0) v.zoom = onvif::Vector1D{zoom, t.zoom ? t.zoom->space : std::nullopt};
    push_(camera_->session, ptz::SessionLane::Kind::Move, [token = camera_->profile_token, v](onvif::Session& s) {
        try {
            s.continuous_move(token, v);
        } catch (const std::exception& e) {
            say(std::string("ruch nie doszedł do kamery: ") + e.what());
        }
    });
}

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

void PointSteer::start_turn() {
    CameraMotion& m = motion();
    timed_stop_ = nullptr;
    move_ = Move{};
    move_.requested = Clock::now();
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
    move_.velocity_pan = v.pan;
    move_.velocity_tilt = v.tilt;
    move_.pan_on = v.pan != 0;
    move_.tilt_on = v.tilt != 0;
    move_.sign_x = job_.point.x >= 0 ? 1 : -1;
    move_.sign_y = job_.point.y >= 0 ? 1 : -1;
    move_.speed = 0;
    send_move(v.pan * m.pan_sign * camera_->pan_sign, v.tilt * m.tilt_sign, 0);
    meter_->start(false);
    phase_ = Phase::Turning;
    stop_by_clock(planned_seconds(job_.point.x, -job_.point.y, v, m), Phase::TurnSettling);
}

void PointSteer::start_relative_turn() {
    move_ = Move{};
    move_.requested = Clock::now();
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
                  say(std::string("RelativeMove nie doszedł do kamery: ") + e.what());
                  // A camera that lists RelativeMove and then refuses it: ContinuousMove from now on.
                  if (e.kind() != onvif::OnvifError::Kind::Fault) return;
                  std::lock_guard lock(alive->mutex);
                  if (!alive->steer) return;
                  PointSteer* steer = alive->steer;
                  QMetaObject::invokeMethod(steer, [steer, generation, key] {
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
    const double left = std::log(job_.zoom) - job_.log_scale_done;
    ServoRules rules = rules_;
    if (job_.zoom_corrected)
        rules.move_time = std::clamp(std::abs(left) / rules.correction_speed, rules.correction_time, rules_.move_time);
    move_.velocity_zoom = zoom_velocity(left, m, rules);
    move_.scale_at_start = job_.log_scale_done;
    send_move(0, 0, move_.velocity_zoom * m.zoom_sign);
    meter_->start(true);
    phase_ = Phase::Zooming;
    if (m.zoom_rate > 0) stop_by_clock(std::abs(left) / (m.zoom_rate * std::abs(move_.velocity_zoom)), Phase::ZoomSettling);
}

double PointSteer::remaining() const {
    return job_.point.x * move_.direction_x + job_.point.y / aspect_ * move_.direction_y;
}

void PointSteer::on_measurement(const Measurement& m) {
    if (!busy() || phase_ == Phase::Probing) return;
    move_.last_measure = m.at;
    switch (phase_) {
    case Phase::Turning:
    case Phase::TurnSettling:
    case Phase::RelativeTurning: {
        job_.point.x += m.shift.x;
        job_.point.y += m.shift.y;
        move_.turned_x -= m.shift.x;
        move_.turned_y += m.shift.y;
        // Moving: the way made adds up (a slow turn moves less than noise between two pictures).
        const double made = std::hypot(move_.turned_x, move_.turned_y / aspect_);
        if (!move_.first_motion && made > kFirstMotion) move_.first_motion = move_.last_motion = m.at;
        if (move_.first_motion) ++move_.motion_frames;
        if (std::abs(made - move_.progress_mark) > kFirstMotion) {
            move_.progress_mark = made;
            move_.last_motion = m.at;
        }
        if (std::hypot(m.shift.x, m.shift.y / aspect_) > kMovedShift) move_.still_frames = 0;
        else ++move_.still_frames;
        move_.largest_step = std::max({move_.largest_step, std::abs(m.shift.x), std::abs(m.shift.y)});
        if (move_.motion_frames > 0) sample(m, remaining());
        if (phase_ == Phase::Turning) turning(m);
        else if (phase_ == Phase::TurnSettling) turn_settling(m);
        else if (move_.motion_frames > 0 && move_.still_frames >= kStillFrames) after_turn();
        break;
    }
    case Phase::Zooming:
    case Phase::ZoomSettling: {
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
        if (move_.motion_frames > 0) sample(m, std::copysign(1.0, wanted) * (wanted - job_.log_scale_done));
        if (phase_ == Phase::Zooming) zooming(m);
        else zoom_settling(m);
        break;
    }
    default:
        break;
    }
}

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
    move_.speed = -fitted_slope(move_.sample_t, move_.sample_left);
    move_.speed_x = fitted_slope(move_.sample_t, move_.sample_x);
    move_.speed_y = fitted_slope(move_.sample_t, move_.sample_y);
    // An axis's rate as last seen while it was driven.
    if (move_.pan_on) move_.seen_speed_x = move_.speed_x;
    if (move_.tilt_on) move_.seen_speed_y = move_.speed_y;
}

bool PointSteer::stop_by_clock(double planned, Phase settling) {
    const auto after = timed_stop(planned, motion(), 0.04);
    if (!after) return false;
    move_.by_clock = true;
    timed_stop_ = [this, settling, generation = generation_] {
        if (generation == generation_ && (phase_ == Phase::Turning || phase_ == Phase::Zooming)) stop_at(0.0, settling);
    };
    stop_timer_->start(static_cast<int>(std::lround(*after * 1000)));
    return true;
}

double PointSteer::picture_interval() const {
    return move_.sample_t.size() >= 2 ? (move_.sample_t.back() - move_.sample_t.front()) / (move_.sample_t.size() - 1)
                                      : 0.04;
}

void PointSteer::consider_stop(double left, double speed, const Measurement& m, Phase settling) {
    if (move_.stop_sent || timed_stop_ || move_.by_clock) return;
    move_.speed = speed;
    if (move_.motion_frames > 2 && left <= 0) return stop_at(left, settling);
    if (move_.sample_t.size() < 2) return;
    const auto in = stop_in(left, speed, motion().coast, picture_interval());
    if (!in) return;
    const double late = seconds_between(m.at, Clock::now());
    const double wait = *in - late;
    const double left_then = left - speed * std::max(*in, late);
    if (wait <= 0.002) return stop_at(left_then, settling);
    timed_stop_ = [this, left_then, settling, generation = generation_] {
        if (generation == generation_ && (phase_ == Phase::Turning || phase_ == Phase::Zooming)) stop_at(left_then, settling);
    };
    stop_timer_->start(static_cast<int>(std::lround(wait * 1000)));
}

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
        if (move_.velocity_pan != 0 && move_.speed_x * move_.velocity_pan < 0 && std::abs(move_.speed_x) > noticeable) {
            cm.pan_sign = -cm.pan_sign;
            resend = true;
        }
        if (move_.velocity_tilt != 0 && move_.speed_y * move_.velocity_tilt < 0 && std::abs(move_.speed_y) > noticeable) {
            cm.tilt_sign = -cm.tilt_sign;
            resend = true;
        }
        if (!resend) {
            const double fastest = std::max(std::abs(move_.velocity_pan), std::abs(move_.velocity_tilt));
            if (const auto retimed = retimed_velocity(left, move_.speed, fastest, rules_)) {
                const double f = std::abs(*retimed) / fastest;
                move_.velocity_pan *= f;
                move_.velocity_tilt *= f;
                resend = true;
            }
        }
        if (resend) {
            send_move(move_.pan_on ? move_.velocity_pan * cm.pan_sign * camera_->pan_sign : 0.0,
                      move_.tilt_on ? move_.velocity_tilt * cm.tilt_sign : 0.0, 0);
            // The new velocity shows after the camera's start delay: measure it from then on.
            move_.samples_from = m.at + std::chrono::milliseconds(static_cast<int>(cm.start_delay * 1000 + 40));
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
    const double px = move_.sign_x * move_.speed_x, py = -move_.sign_y * move_.speed_y / aspect_;
    if (move_.pan_on && move_.tilt_on && move_.sample_t.size() >= 2) {
        const double interval = picture_interval();
        const auto done = [&](double r, double p) {
            const auto in = stop_in(r, p, cm.start_delay, interval);
            return in && *in <= interval / 2;
        };
        const bool x_done = done(rx, px), y_done = done(ry, py);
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
        consider_stop(rx, px, m, Phase::TurnSettling);
    } else {
        move_.stop_axis = 2;
        consider_stop(ry, py, m, Phase::TurnSettling);
    }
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

void PointSteer::zooming(const Measurement& m) {
    CameraMotion& cm = motion();
    const double wanted = std::log(job_.zoom);
    const double left = std::copysign(1.0, wanted) * (wanted - job_.log_scale_done);
    if (move_.sample_t.size() >= 3 && !move_.checked && !move_.by_clock && !timed_stop_) {
        move_.checked = true;
        std::optional<double> velocity;
        if (move_.speed < 0) {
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
    switch (phase_) {
    case Phase::Probing:
        if (since_request > 5.0) {
            relative_offered_[camera_->session.get()] = false;
            go();
        }
        break;
    case Phase::Turning:
    case Phase::Zooming:
        if (!move_.first_motion && since_request > start_allowance) {
            send_stop();
            // At the end of the zoom range nothing moves: that is where a zoom ends.
            if (phase_ == Phase::Zooming) return finish(SteerOutcome::End::Settled);
            // Too small a turn for this camera to make: where it is will do.
            if (move_.planned < 0.03) return after_turn_without_correction();
            return finish(SteerOutcome::End::Failed, "obraz się nie poruszył");
        }
        if (move_.last_motion && seconds_between(*move_.last_motion, now) > 0.8) {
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

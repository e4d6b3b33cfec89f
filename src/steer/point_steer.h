// Point and steer: a Shift-click on the live picture turns the camera until that point is in
// the middle; a box drawn on it (a drag) brings the box's centre to the middle and zooms in
// until the box about fills the picture (drawn right to left: out); the wheel zooms a step per
// notch. Where the camera offers RelativeMove in the field-of-view space the turn is one
// request; otherwise it is a ContinuousMove whose Stop is decided by the picture itself: its
// shift (and for a zoom its scale) is measured frame by frame, the clicked point followed
// through it, and Stop sent when the camera's coasting after a Stop will bring the point to the
// middle. One correction when it ends off. What a move shows of the camera (speeds, delays,
// directions) is kept per remembered camera for the next one.
//
// Gestures are read from the picture in the window ("video_label") and full screen
// ("full_screen_label"), whichever way the picture is drawn (an X window of the label's own
// passes its mouse events on to the label). A press on the pad or a pad key during a move
// takes over at once: the move's Stop goes out before the pad's request.
//
// Everything runs on the UI thread except the measuring (picture_motion.h); requests go
// through the PTZ session's lane (ptz/session_lane.h), Stops with their retries.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "onvif/types.h"
#include "ptz/session_lane.h"
#include "steer/steer_rules.h"

class QTimer;
class QWidget;

namespace kavrel {

class Frame;

namespace steer {

class PictureMotionMeter;
struct Measurement;

// How a gesture ended.
struct SteerOutcome {
    enum class End { Settled, TakenOver, Failed };
    End end = End::Settled;
    bool relative = false;      // turned with RelativeMove
    double error = 0.0;         // the point's distance from the middle at the end, in picture widths
    bool measured = true;       // false: the turn jumped beyond what the picture can follow (error unknown)
    double zoom = 1.0;          // the scale reached, measured on the picture
    double zoom_asked = 1.0;
    double seconds = 0.0;       // from the gesture to the settled picture
    int corrections = 0;
    std::string why;            // for Failed
};

class PointSteer : public QObject {
    Q_OBJECT

public:
    // The PTZ session as the window holds it now.
    struct Camera {
        std::shared_ptr<onvif::Session> session;
        std::string profile_token;
        onvif::PtzSpeed velocity_template;  // the parts and spaces a move carries
        onvif::StopAxes stop_axes;          // as the family's Stop
        int pan_sign = 1;                   // -1 where the family's pad pans with the opposite sign
        std::string remembered_as;          // the remembered camera's key; empty: not remembered
    };
    using CameraLookup = std::function<std::optional<Camera>()>;
    using Push = std::function<void(const std::shared_ptr<onvif::Session>&, ptz::SessionLane::Kind,
                                    ptz::SessionLane::Task)>;

    PointSteer(CameraLookup camera, Push push, QObject* parent = nullptr);
    ~PointSteer() override;

    // The display loop's pictures (one atomic read while nothing is measured).
    void offer_frame(const Frame& frame);
    // Closing: measuring ends at once, nothing more is sent.
    void shut_down();

    // The gestures, as the picture's mouse makes them.
    void steer_to(PicturePoint point);
    void zoom_box(const BoxZoom& box);
    void zoom_by(double factor);
    // The pad or a key was pressed: the move under way ends with its Stop.
    void take_over();

    bool busy() const { return phase_ != Phase::Idle; }
    // What is known of the camera of `key` (learnt this run or kept).
    std::optional<CameraMotion> motion_of(const std::string& key) const;
    ServoRules& rules() { return rules_; }

signals:
    void finished(const kavrel::steer::SteerOutcome& outcome);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { Idle, Probing, Turning, TurnSettling, RelativeTurning, Zooming, ZoomSettling };
    struct Job {
        PicturePoint point;  // followed through the picture's shifts
        double zoom = 1.0;   // asked for after the turn
        bool turn = true;
        std::chrono::steady_clock::time_point started;
        int corrections = 0;
        bool zoom_corrected = false;
        double log_scale_done = 0.0;
        bool unmeasured = false;  // the picture could not follow the turn
    };
    struct Move {
        std::chrono::steady_clock::time_point requested;
        std::optional<std::chrono::steady_clock::time_point> first_motion;
        std::optional<std::chrono::steady_clock::time_point> stop_sent;
        std::optional<std::chrono::steady_clock::time_point> last_measure;
        std::optional<std::chrono::steady_clock::time_point> last_motion;
        double velocity_pan = 0, velocity_tilt = 0, velocity_zoom = 0;  // as sent (before signs)
        double direction_x = 0, direction_y = 0;  // unit turn, in widths
        // Since the motion showed (after a retime: since the new velocity should show), in
        // seconds from the request: what was left of the way, and the turn (x right, y up) or
        // the log scale so far.
        std::vector<double> sample_t, sample_left, sample_x, sample_y;
        std::optional<std::chrono::steady_clock::time_point> samples_from;
        double turned_x = 0, turned_y = 0;
        double planned = 0;  // the way to go at the start, in widths
        double scale_at_start = 0;  // the job's log scale when this zoom move began
        double progress_mark = 0;   // the way made when last seen to grow
        double largest_step = 0;    // of the picture's shifts between two pictures
        bool pan_on = false, tilt_on = false;  // the axes still driven
        int sign_x = 1, sign_y = 1;            // where the point lay at the start
        int stop_axis = 0;                     // what the Stop was timed by: 0 both, 1 pan, 2 tilt
        double seen_speed_x = 0, seen_speed_y = 0;
        int stop_resends = 0;  // Stops sent again because the picture went on moving
        double speed = 0;             // of the remaining way, per second
        double speed_x = 0, speed_y = 0;  // turn rates, per second
        double remaining_at_stop = 0, speed_at_stop = 0;
        int motion_frames = 0;
        int still_frames = 0;
        bool checked = false;         // directions checked and speed retimed once
        bool by_clock = false;        // too short to follow: its Stop was timed at the start
    };

    bool gesture_event(QWidget* picture, QEvent* event);
    bool is_pad_press(QObject* watched, QEvent* event) const;
    void show_box(QWidget* picture, QPoint from, QPoint to);
    void hide_box();

    void begin(Job job);
    void probe_then_go();
    void go();
    void start_turn();
    void start_relative_turn();
    void start_zoom();
    void send_move(double pan, double tilt, double zoom);
    void send_stop();
    void on_measurement(const Measurement& m);
    void turning(const Measurement& m);
    void turn_settling(const Measurement& m);
    void zooming(const Measurement& m);
    void zoom_settling(const Measurement& m);
    // Keeps the sample and fits the speeds over the last few.
    void sample(const Measurement& m, double left);
    // Sends Stop now, or at the right moment before the next picture, when the coast will do the rest.
    void consider_stop(double left, double speed, const Measurement& m, Phase settling);
    double picture_interval() const;
    // What is left of the way along both axes (0), the pan (1) or the tilt (2), in widths.
    double axis_left(int axis) const;
    void stop_at(double left_then, Phase settling);
    // Sends the Stop again when the picture goes on moving long after it; true when it held.
    bool stop_held(const Measurement& m);
    // Times the Stop of a move too short to follow on the picture; false when it is not one.
    bool stop_by_clock(double planned, Phase settling);
    void after_turn();
    void after_turn_without_correction();
    void finish(SteerOutcome::End end, const std::string& why = {});
    void check_time();
    double remaining() const;
    CameraMotion& motion();
    void keep_motion();

    struct Alive;
    std::shared_ptr<Alive> alive_;
    CameraLookup camera_lookup_;
    Push push_;
    ServoRules rules_;
    std::unique_ptr<PictureMotionMeter> meter_;
    Phase phase_ = Phase::Idle;
    std::optional<Camera> camera_;
    Job job_;
    Move move_;
    double aspect_ = 16.0 / 9.0;
    // Whether a session offers RelativeMove in the field of view (asked once per session).
    std::map<const onvif::Session*, bool> relative_offered_;
    std::map<std::string, CameraMotion> motions_;  // by remembered key ("" for a camera not remembered)
    unsigned generation_ = 0;                      // a newer gesture ends the answers of an older one
    QTimer* watchdog_ = nullptr;
    QTimer* stop_timer_ = nullptr;  // a Stop due between two pictures
    std::function<void()> timed_stop_;
    std::pair<double, double> stop_axes_speeds_;  // pan and tilt turn rates when Stop went out

    // The drag under way.
    QPointer<QWidget> drag_picture_;
    QPoint drag_from_;
    bool dragging_ = false;
    bool pressed_ = false;
    class BoxOverlay;
    BoxOverlay* box_ = nullptr;
    bool shut_down_ = false;
};

}  // namespace steer
}  // namespace kavrel

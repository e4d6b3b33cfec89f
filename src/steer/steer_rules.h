// Point and steer, the arithmetic: where a click or a box lies on the picture, how fast to
// turn so the camera gets there in about half a second, when to send Stop so that the camera
// comes to rest with the point in the middle (allowing for the Stop's delay and the picture's
// own), and what a move teaches about the camera for the next one. Pure: the measuring and
// the sending are point_steer's.
//
// Picture points are fractions of the picture's width and height from its middle, x to the
// right and y down (-0.5 .. 0.5). A turn is the camera's: x right, y up, in the same fractions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrel::steer {

struct PicturePoint {
    double x = 0.0;
    double y = 0.0;
};

// The point under (px, py) on a picture drawn `width` x `height` (stretched to it).
PicturePoint point_on_picture(double px, double py, double width, double height);

// Distance from the middle, in picture widths (a height counts as height/width widths).
double distance_in_widths(PicturePoint p, double aspect);

// A drawn box: its centre comes to the middle, then the picture is scaled by `zoom` (> 1 in:
// the box about fills the picture; < 1 out: the picture shrinks to the box's size).
struct BoxZoom {
    PicturePoint centre;
    double zoom = 1.0;
};
inline constexpr double kSmallestBox = 0.03;  // of the width or height: smaller is a click
inline constexpr double kLargestZoomStep = 8.0;
// Left to right zooms in, right to left out. Nothing for a drag smaller than kSmallestBox.
std::optional<BoxZoom> box_zoom(PicturePoint from, PicturePoint to);

// The zoom of `notches` wheel notches (positive: away from the operator, in).
inline constexpr double kWheelStep = 1.25;
double wheel_zoom(double notches);

// What the camera has shown of itself; kept per camera, so the next move starts right.
struct CameraMotion {
    // Picture widths (pan) and heights (tilt) per second at velocity 1, and the natural log
    // of the picture's scale per second at zoom velocity 1, at the zoom last seen. 0: unknown.
    double pan_rate = 0.0;
    double tilt_rate = 0.0;
    double zoom_rate = 0.0;
    // Seconds from a move's request to the picture's first shift, and from the Stop's request
    // to the picture standing (the camera's delays and the picture's own, together).
    double start_delay = 0.3;
    double coast = 0.25;
    // +1 where the camera turns as the family's pad says, -1 where it turns the other way.
    int pan_sign = 1;
    int tilt_sign = 1;
    int zoom_sign = 1;
    int moves = 0;  // moves learnt from
    bool operator==(const CameraMotion&) const = default;
};

// The "key=value;..." text kept in the settings, and back (nothing for a text that is not one).
std::string motion_text(const CameraMotion& motion);
std::optional<CameraMotion> parse_motion_text(const std::string& text);

// A newer measurement folded into what was known (half each; the first one as it is). A
// measurement of 0 (not measured) leaves the old value.
double learn(double known, double measured, int samples);
// The same for a rate, except that one kChangedBy times off what was known holds at once: the
// zoom has changed the picture's speed since.
inline constexpr double kChangedBy = 1.4;
double learn_rate(double known, double measured, int samples);

struct ServoRules {
    double move_time = 0.5;        // seconds a turn should take at its speed
    double max_rate = 1.4;         // picture widths (or log scale) per second: measurable frame to frame
    double min_velocity = 0.01;
    double correction_time = 0.2;    // seconds the shortest correction takes (stopped by the clock)
    double correction_speed = 0.1;   // widths (or log scale) per second at most for a short correction
    double first_velocity = 0.05;  // for an axis whose rate is not known yet: slow enough to measure at full zoom
    double tolerance = 0.02;       // of the width: closer than this needs no correction
    double scale_tolerance = 0.08; // of the log scale
};

// Velocity (-1..1 each; pan positive turns right, tilt positive turns up, before the camera's
// signs) to turn by (`turn_x`, `turn_y`) picture fractions in about the rules' move time.
struct TurnVelocity {
    double pan = 0.0;
    double tilt = 0.0;
};
inline constexpr double kNegligibleTurn = 0.004;
inline constexpr double kGuessedAspect = 16.0 / 9.0;
TurnVelocity turn_velocity(double turn_x, double turn_y, const CameraMotion& motion, const ServoRules& rules = {});
// Seconds of motion the turn takes at `v` by what is known (0 when a rate is unknown).
double planned_seconds(double turn_x, double turn_y, const TurnVelocity& v, const CameraMotion& m);
// A move too short to be followed on the picture (over before two pictures could show it) is
// stopped by the clock: the Stop goes out this many seconds after the move's request, so that
// the camera's start and stop delays (what the picture showed of them) give it `planned`
// seconds of motion. Nothing for a move the picture can follow, or a camera not yet known.
std::optional<double> timed_stop(double planned, const CameraMotion& m, double frame_interval);

// Zoom velocity (positive in) to scale the picture by exp(`log_scale`).
double zoom_velocity(double log_scale, const CameraMotion& motion, const ServoRules& rules = {});

// True when Stop must be sent now: what is left of the way (picture fractions, or log scale)
// is at most what the camera covers at `speed` (per second) after a Stop. Overshot: at once.
bool stop_now(double remaining, double speed, double coast);
// The speed (per second) of a value measured at times `t` (seconds): the slope of the
// least-squares line through the samples; 0 for fewer than two.
double fitted_slope(const std::vector<double>& t, const std::vector<double>& value);

// When to send Stop, seen at a picture `remaining` short of the goal while going at `speed`:
// in that many seconds from the picture (0: now), or nothing when the next picture, expected
// `frame_interval` later, still comes in time to decide.
std::optional<double> stop_in(double remaining, double speed, double coast, double frame_interval);

// The velocity that brings a move measured at `speed` (at `velocity`) back to the rules'
// move time for `remaining`; nothing when it is close enough to leave alone (within 40%).
std::optional<double> retimed_velocity(double remaining, double speed, double velocity, const ServoRules& rules = {});

// What one finished move measured: the rates per axis at their velocities, the delays, and
// the direction each axis went (for the sign). Zero where not measured.
struct MoveLesson {
    double pan_rate = 0.0, tilt_rate = 0.0, zoom_rate = 0.0;
    double start_delay = 0.0;
    double coast = 0.0;
};
CameraMotion learn_from(const CameraMotion& known, const MoveLesson& lesson);

}  // namespace kavrel::steer

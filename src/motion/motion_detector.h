// Tells when something moves in the picture, from the small grey thumbnails of consecutive
// frames (presets/settle_detector.h makes them: 64x36, each the mean of 4x4 samples, so the
// cost does not grow with the picture). A background that adapts slowly is compared with each
// thumbnail; a pixel differing by more than the sensitivity's threshold has changed. Motion
// counts where it falls in the armed zone cells and covers at least the minimum area; an event
// starts once motion has lasted the minimum duration and ends after a quiet time.
//
// What cameras do by themselves does not count:
//  - the camera's own moves: the caller says so (`held`), and the background is learnt afresh;
//  - a lighting jump (infrared cut-over, a lamp): a change over most of the picture at once
//    re-learns the background for a moment;
//  - noise and burnt-in text (a frame counter, a clock): pixels that keep changing while
//    nothing else does are learnt as restless and ignored; and a pixel counts only while it
//    still changes (against the picture `change_lag` ago), so a digit that steps to a new value
//    and stays is not motion for longer than that lag, less than the minimum duration.
#pragma once

#include <bitset>
#include <deque>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "presets/settle_detector.h"

namespace kavrel::motion {

// The picture's zone grid: kZoneColumns x kZoneRows cells, each a block of the thumbnail.
inline constexpr int kZoneColumns = 16;
inline constexpr int kZoneRows = 9;
inline constexpr int kZoneCells = kZoneColumns * kZoneRows;

// Which cells count, row by row from the top left; all of them when nothing is marked.
class ZoneMask {
public:
    static ZoneMask all();
    static ZoneMask none();
    bool armed(int column, int row) const { return cells_.test(static_cast<std::size_t>(row * kZoneColumns + column)); }
    void set(int column, int row, bool armed);
    void toggle(int column, int row) { set(column, row, !armed(column, row)); }
    int armed_count() const { return static_cast<int>(cells_.count()); }
    // "1" and "0" per cell, row by row (kZoneCells characters); nothing for any other text.
    std::string to_text() const;
    static std::optional<ZoneMask> from_text(const std::string& text);
    bool operator==(const ZoneMask&) const = default;

private:
    std::bitset<kZoneCells> cells_;
};

// The threshold a pixel's difference from the background must pass, from the sensitivity
// slider (1..100; more is more sensitive): 60 at 1, 8 at 100.
double difference_threshold(int sensitivity);

struct MotionRules {
    int sensitivity = 50;
    // Changed pixels inside armed cells, as a share of the whole thumbnail, before it counts.
    double min_area = 0.008;
    double min_duration = 0.3;  // seconds of motion before an event starts
    double quiet_time = 2.0;    // seconds without motion that end an event
    // A change over this share of the picture at once is light, not motion.
    double lighting_share = 0.45;
    double relearn_time = 1.0;  // seconds the background follows the picture after light or a move
    // The background's pace per second where nothing changed / where something did.
    double adapt_rate = 0.5;
    double adapt_rate_changed = 0.05;
    // A pixel that changed in this share of the recent frames is restless (text, noise, leaves)
    // until its share falls below `calm_share`.
    double restless_share = 0.25;
    double calm_share = 0.05;
    double restless_time = 4.0;  // seconds the restlessness is averaged over
    // Seconds after the start in which nothing counts: the background and the restless
    // pixels (burnt-in text, a camera's seconds bar) are learnt first.
    double warm_up = 3.0;
    double change_lag = 0.2;  // seconds: what a pixel is compared with to tell it still changes
};

class MotionDetector {
public:
    explicit MotionDetector(MotionRules rules = {}, ZoneMask zones = ZoneMask::all());

    void set_rules(const MotionRules& rules) { rules_ = rules; }
    void set_zones(const ZoneMask& zones) { zones_ = zones; }
    const MotionRules& rules() const { return rules_; }

    struct Step {
        bool moving = false;       // motion in an armed zone now (after the area rule)
        bool started = false;      // an event began with this frame
        bool ended = false;        // the event ended (its end: `last_motion`)
        bool lighting = false;     // this frame was taken as a lighting jump
        double event_start = 0.0;  // the first moving frame of the current or ended event
        double last_motion = 0.0;
        double area = 0.0;         // changed share of the thumbnail inside armed cells
    };

    // One thumbnail at `now` (seconds, any steady clock). `held`: our own move runs or the
    // picture has not settled after it: nothing counts and the background is learnt afresh.
    Step feed(const Thumbnail& thumbnail, double now, bool held = false);
    // No new frame: an event under way may still end by its quiet time.
    Step check(double now);

    bool in_event() const { return in_event_; }
    // Pixels currently learnt as restless.
    int restless_pixels() const;
    // Forgets the background (a new camera, a new stream).
    void reset();

private:
    void relearn(const Thumbnail& thumbnail, double now);
    Step finish(Step step, double now);

    MotionRules rules_;
    ZoneMask zones_;
    std::vector<float> background_;
    std::vector<float> restless_;  // share of recent frames each pixel changed in
    std::vector<std::uint8_t> is_restless_;
    // Recent thumbnails with their times, oldest first, back to `change_lag` ago.
    std::deque<std::pair<double, Thumbnail>> recent_;
    std::optional<double> started_at_;
    std::optional<double> last_frame_;
    double relearn_until_ = 0.0;
    // Motion seen, not yet an event.
    std::optional<double> candidate_since_;
    double candidate_last_ = 0.0;
    bool in_event_ = false;
    double event_start_ = 0.0;
    double last_motion_ = 0.0;
};

}  // namespace kavrel::motion

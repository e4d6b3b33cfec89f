/*
 * Decides from a series of small grey pictures when motion starts and ends. feed() compares each
 * picture with a slowly adapting background, leaves out pixels that change too often or lie in
 * unarmed cells, and passes the verdict to finish(), which turns single verdicts into events;
 * check() lets time pass without a picture. Times must come from one clock, in seconds. The zones,
 * rules and background are plain members without a lock.
 */
#include "motion/motion_detector.h"

#include <algorithm>
#include <cmath>

namespace kavrel::motion {
namespace {

constexpr int kPixels = kThumbWidth * kThumbHeight;
constexpr int kCellWidth = kThumbWidth / kZoneColumns;   // 4
constexpr int kCellHeight = kThumbHeight / kZoneRows;    // 4
static_assert(kCellWidth * kZoneColumns == kThumbWidth && kCellHeight * kZoneRows == kThumbHeight);
// A frame or two without motion inside a start does not break it (a figure behind a post).
constexpr double kCandidateGap = 0.25;

}  // namespace

ZoneMask ZoneMask::all() {
    ZoneMask m;
    m.cells_.set();
    return m;
}

ZoneMask ZoneMask::none() { return ZoneMask(); }

void ZoneMask::set(int column, int row, bool armed) {
    // Cells outside the grid are ignored, so a caller may pass positions beyond its edge.
    if (column < 0 || column >= kZoneColumns || row < 0 || row >= kZoneRows) return;
    cells_.set(static_cast<std::size_t>(row * kZoneColumns + column), armed);
}

// Row by row: the cell at column 3, row 2 is character 2 * kZoneColumns + 3. from_text() reads the
// same order and refuses other lengths and characters.
std::string ZoneMask::to_text() const {
    std::string text(kZoneCells, '0');
    for (int i = 0; i < kZoneCells; ++i)
        if (cells_.test(static_cast<std::size_t>(i))) text[static_cast<std::size_t>(i)] = '1';
    return text;
}

std::optional<ZoneMask> ZoneMask::from_text(const std::string& text) {
    if (text.size() != static_cast<std::size_t>(kZoneCells)) return std::nullopt;
    ZoneMask m;
    for (int i = 0; i < kZoneCells; ++i) {
        const char c = text[static_cast<std::size_t>(i)];
        if (c != '0' && c != '1') return std::nullopt;
        m.cells_.set(static_cast<std::size_t>(i), c == '1');
    }
    return m;
}

// Falls evenly as sensitivity rises: 1 gives 60 grey levels, 50 about 34.3, 100 gives 8. Values
// outside 1 to 100 are clamped.
double difference_threshold(int sensitivity) {
    const int s = std::clamp(sensitivity, 1, 100);
    return 8.0 + (100 - s) * 52.0 / 99.0;
}

MotionDetector::MotionDetector(MotionRules rules, ZoneMask zones) : rules_(rules), zones_(zones) {}

// Keeps the rules and zones. An event under way is dropped without an `ended` step, and the next
// picture starts the warm-up again.
void MotionDetector::reset() {
    background_.clear();
    restless_.clear();
    is_restless_.clear();
    recent_.clear();
    started_at_.reset();
    last_frame_.reset();
    candidate_since_.reset();
    relearn_until_ = 0.0;
    in_event_ = false;
}

int MotionDetector::restless_pixels() const {
    return static_cast<int>(std::count(is_restless_.begin(), is_restless_.end(), std::uint8_t{1}));
}

void MotionDetector::relearn(const Thumbnail& thumbnail, double now) {
    background_.assign(thumbnail.begin(), thumbnail.end());
    // The max keeps a later deadline that is already set. A start being timed is dropped, while an
    // event under way goes on until its quiet time is over.
    relearn_until_ = std::max(relearn_until_, now + rules_.relearn_time);
    candidate_since_.reset();
    recent_.clear();
}

MotionDetector::Step MotionDetector::feed(const Thumbnail& thumbnail, double now, bool held) {
    Step step;
    // A picture of the wrong size counts as one without motion and leaves the learnt state alone.
    if (thumbnail.size() != static_cast<std::size_t>(kPixels)) return finish(step, now);
    // A clock that jumps back gives 0, and a long pause counts as one second at most, so one
    // picture cannot swing the averages too far.
    const double dt = last_frame_ ? std::clamp(now - *last_frame_, 0.0, 1.0) : 0.0;
    last_frame_ = now;
    if (!started_at_ || background_.size() != thumbnail.size()) {
        started_at_ = now;
        background_.assign(thumbnail.begin(), thumbnail.end());
        restless_.assign(thumbnail.size(), 0.0f);
        is_restless_.assign(thumbnail.size(), 0);
        relearn_until_ = 0.0;
        return finish(step, now);
    }
    if (held) {
        // Repeated for each held picture, so relearning lasts until relearn_time after the last of
        // them.
        relearn(thumbnail, now);
        return finish(step, now);
    }

    const float threshold = static_cast<float>(difference_threshold(rules_.sensitivity));
    // Kept between calls to save an allocation per picture; assign() clears the old marks.
    static thread_local std::vector<std::uint8_t> changed;
    changed.assign(thumbnail.size(), 0);
    int changed_all = 0;
    for (int i = 0; i < kPixels; ++i) {
        const bool c = std::fabs(static_cast<float>(thumbnail[static_cast<std::size_t>(i)]) - background_[static_cast<std::size_t>(i)]) > threshold;
        changed[static_cast<std::size_t>(i)] = c;
        changed_all += c;
    }
    if (changed_all >= rules_.lighting_share * kPixels) {
        // Light, not motion: learnt again, and restlessness not raised by it.
        step.lighting = true;
        relearn(thumbnail, now);
        return finish(step, now);
    }

    const bool warming = now < *started_at_ + rules_.warm_up;
    // Restlessness is learnt fast while warming up, so burnt-in text is known before anything counts.
    const float restless_rate =
        static_cast<float>(std::min(1.0, dt / (warming ? rules_.warm_up / 3.0 : rules_.restless_time)));
    // A running share of the time a pixel differs: at rate 0.1, a share of 0.5 becomes 0.55 if it
    // changed and 0.45 if not.
    for (float& r : restless_) r *= 1.0f - restless_rate;
    for (std::size_t i = 0; i < restless_.size(); ++i) {
        if (changed[i]) restless_[i] += restless_rate;
        // Between the two limits the flag keeps its value, so a pixel near one limit does not
        // flicker in and out.
        if (restless_[i] >= rules_.restless_share) is_restless_[i] = 1;
        else if (restless_[i] < rules_.calm_share) is_restless_[i] = 0;
    }

    if (now < relearn_until_) {
        // While relearning, the background is simply the latest picture and nothing counts as
        // motion. The pictures are still kept, for the comparison with an earlier one afterwards.
        background_.assign(thumbnail.begin(), thumbnail.end());
        recent_.emplace_back(now, thumbnail);
        if (recent_.size() > 64) recent_.pop_front();
        return finish(step, now);
    }

    // The picture `change_lag` ago (the oldest kept that is at least that old).
    while (recent_.size() > 1 && recent_[1].first <= now - rules_.change_lag) recent_.pop_front();
    const Thumbnail* before = !recent_.empty() && recent_.front().first <= now - rules_.change_lag
                                  ? &recent_.front().second
                                  : nullptr;
    int counted = 0;
    const float calm = static_cast<float>(std::min(1.0, rules_.adapt_rate * dt));
    const float busy = static_cast<float>(std::min(1.0, rules_.adapt_rate_changed * dt));
    for (int y = 0; y < kThumbHeight; ++y) {
        const int row = y / kCellHeight;
        for (int x = 0; x < kThumbWidth; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * kThumbWidth + x);
            const bool c = changed[i];
            // Something that differs from the background but has stopped, such as a parked car, is
            // not counted. Without an old enough picture every pixel passes this test.
            const bool still_changing =
                !before || std::abs(int(thumbnail[i]) - int((*before)[i])) > threshold;
            if (c && still_changing && !warming && !is_restless_[i] && zones_.armed(x / kCellWidth, row)) ++counted;
            // Moves part of the way to the new value, at a rate of its own for changed pixels: at
            // 0.05, a background of 100 under a pixel of 140 becomes 102.
            background_[i] += (c ? busy : calm) * (static_cast<float>(thumbnail[i]) - background_[i]);
        }
    }
    recent_.emplace_back(now, thumbnail);
    if (recent_.size() > 64) recent_.pop_front();  // a clock that jumps back, say
    step.area = static_cast<double>(counted) / kPixels;
    // The share is of the whole picture, not of the armed cells. The test for zero matters when
    // min_area is 0, which would otherwise make every picture moving.
    step.moving = counted > 0 && step.area >= rules_.min_area;
    return finish(step, now);
}

// Lets an event end by the clock when pictures stop coming.
MotionDetector::Step MotionDetector::check(double now) { return finish(Step{}, now); }

MotionDetector::Step MotionDetector::finish(Step step, double now) {
    if (step.moving) {
        if (in_event_) {
            last_motion_ = now;
        } else {
            if (!candidate_since_) candidate_since_ = now;
            candidate_last_ = now;
            if (now - *candidate_since_ >= rules_.min_duration) {
                in_event_ = true;
                step.started = true;
                // The event is dated back to its first moving picture: with a min_duration of 0.5,
                // motion at 10.0 and 10.5 starts an event at 10.0.
                event_start_ = *candidate_since_;
                last_motion_ = now;
                candidate_since_.reset();
            }
        }
    } else {
        // A longer pause discards the start, so the next motion is timed from zero.
        if (candidate_since_ && now - candidate_last_ > kCandidateGap) candidate_since_.reset();
        if (in_event_ && now - last_motion_ >= rules_.quiet_time) {
            in_event_ = false;
            step.ended = true;
        }
    }
    // Filled in on each step, so between events they still hold the times of the last one;
    // `started` and `ended` tell when they are news.
    step.event_start = event_start_;
    step.last_motion = last_motion_;
    return step;
}

}  // namespace kavrel::motion

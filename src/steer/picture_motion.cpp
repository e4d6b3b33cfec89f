/*
 * Measures the shift and zoom between consecutive pictures of the live view on a worker thread.
 * motion_picture() brings a frame to a 192 by 108 grey float copy; measure_shift() and
 * measure_log_scale() compare two such copies. run() keeps the last copy as the reference,
 * compares the next frame from tap_ with it and passes the result to report_. start() and stop()
 * switch this through atomics and open or shut the tap, and a raised generation_ makes run() drop
 * a reference from an earlier start.
 */
#include "steer/picture_motion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace kavrel::steer {
namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 108;
// Rows kept: the middle, without the strips where an OSD sits.
constexpr double kTopCut = 0.08;
constexpr double kBottomCut = 0.12;

const cv::Mat& hanning(cv::Size size) {
    thread_local cv::Mat window;
    // Kept per thread and rebuilt on a change of size; the reference is good until the next call
    // with another size on the same thread.
    if (window.size() != size) cv::createHanningWindow(window, size, CV_32F);
    return window;
}

}  // namespace

cv::Mat motion_picture_from_grey(const cv::Mat& grey) {
    cv::Mat small;
    cv::resize(grey, small, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_AREA);
    cv::Mat out;
    small.convertTo(out, CV_32F);
    return out;
}

cv::Mat motion_picture(const Frame& frame) {
    if (const Frame::I420Planes* planes = frame.i420_planes()) {
        // Wraps the frame's luma plane without a copy. The cv::Mat constructor wants a pointer to
        // non-const data, but the resize just reads it.
        const cv::Mat luma(frame.source_height(), frame.source_width(), CV_8UC1, const_cast<std::uint8_t*>(planes->y),
                           static_cast<std::size_t>(planes->y_stride));
        return motion_picture_from_grey(luma);
    }
    const cv::Mat& bgr = frame.bgr();
    if (bgr.empty()) return {};
    cv::Mat small, grey;
    cv::resize(bgr, small, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    cv::Mat out;
    grey.convertTo(out, CV_32F);
    return out;
}

Shift measure_shift(const cv::Mat& before, const cv::Mat& after) {
    if (before.empty() || before.size() != after.size()) return {};
    // Of 108 rows, 8 to 94 are kept: top is 8.64 cut to 8, bottom 95.04 cut to 95.
    const int top = static_cast<int>(before.rows * kTopCut);
    const int bottom = static_cast<int>(before.rows * (1.0 - kBottomCut));
    const cv::Rect band(0, top, before.cols, bottom - top);
    const cv::Mat a = before(band), b = after(band);
    double response = 0.0;
    const cv::Point2d d = cv::phaseCorrelate(a, b, hanning(a.size()), &response);
    return {d.x / before.cols, d.y / before.rows, response};
}

double measure_log_scale(const cv::Mat& before, const cv::Mat& after) {
    if (before.empty() || before.size() != after.size()) return 0.0;
    // Scales `before` about the middle by candidate factors and keeps the one that matches
    // `after` best (normalised correlation over the middle, away from the edges and the OSD
    // strips), refined between its neighbours. Frame to frame a zoom changes the scale by a
    // few per cent at most.
    const cv::Rect middle(before.cols / 6, static_cast<int>(before.rows * 0.2), before.cols * 2 / 3,
                          static_cast<int>(before.rows * 0.6));
    const cv::Mat target = after(middle);
    const double cx = before.cols / 2.0, cy = before.rows / 2.0;
    constexpr int kSteps = 12;
    constexpr double kStep = 0.01;
    std::vector<double> score(2 * kSteps + 1);
    cv::Mat scaled, result;
    for (int i = -kSteps; i <= kSteps; ++i) {
        // Even steps in the logarithm treat growing and shrinking alike; i = 5 gives k = 1.051.
        // The last matrix column keeps the middle in place: cx goes to k * cx + cx * (1 - k) = cx.
        const double k = std::exp(i * kStep);
        const cv::Matx23d m(k, 0, cx * (1 - k), 0, k, cy * (1 - k));
        cv::warpAffine(before, scaled, m, before.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::matchTemplate(scaled(middle), target, result, cv::TM_CCOEFF_NORMED);
        score[i + kSteps] = result.at<float>(0, 0);
    }
    const int best = static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    double offset = 0.0;
    if (best > 0 && best < 2 * kSteps) {
        const double a = score[best - 1], b = score[best], c = score[best + 1];
        const double denominator = a - 2 * b + c;
        // The top of the parabola through the three scores: 0.80, 0.90 and 0.86 give 0.5 * -0.06 /
        // -0.14 = 0.21 of a step towards c. A best score at either end lacks a neighbour and stays
        // unrefined.
        if (denominator < 0) offset = std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
    }
    return ((best - kSteps) + offset) * kStep;
}

PictureMotionMeter::PictureMotionMeter(Report report) : report_(std::move(report)) {}

PictureMotionMeter::~PictureMotionMeter() { shut_down(); }

void PictureMotionMeter::start(bool measure_scale) {
    if (ending_) return;
    scale_ = measure_scale;
    ++generation_;
    {
        std::lock_guard lock(idle_mutex_);
        // Set under the mutex, so the worker cannot miss the notification between checking the
        // condition and going to sleep.
        measuring_ = true;
    }
    tap_.open();
    idle_.notify_one();
    // The worker is made at the first measurement: a window that never steers has none.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void PictureMotionMeter::stop() {
    measuring_ = false;
    tap_.close();
}

void PictureMotionMeter::shut_down() {
    {
        std::lock_guard lock(idle_mutex_);
        ending_ = true;
    }
    idle_.notify_one();
    stop();
    if (thread_.joinable()) thread_.join();
}

void PictureMotionMeter::run() {
    cv::Mat previous;
    unsigned generation = 0;
    while (!ending_) {
        if (!measuring_) {
            // Nothing to measure: sleep until a gesture starts (or the window closes).
            previous.release();
            std::unique_lock lock(idle_mutex_);
            idle_.wait_for(lock, std::chrono::seconds(1), [this] { return measuring_.load() || ending_.load(); });
            continue;
        }
        std::optional<Frame> frame = tap_.take_within(std::chrono::milliseconds(100));
        if (!frame || !measuring_) {
            if (!measuring_) previous.release();
            continue;
        }
        const auto at = std::chrono::steady_clock::now();
        cv::Mat now = motion_picture(*frame);
        if (now.empty()) continue;
        if (generation != generation_.load()) {
            generation = generation_.load();
            // A reference from before the last start() belongs to another move.
            previous.release();
        }
        if (!previous.empty()) {
            Measurement m;
            m.at = at;
            m.shift = measure_shift(previous, now);
            if (scale_) m.log_scale = measure_log_scale(previous, now);
            // stop() may have come while the pictures were compared.
            if (measuring_) report_(m);
        }
        previous = std::move(now);
    }
}

}  // namespace kavrel::steer

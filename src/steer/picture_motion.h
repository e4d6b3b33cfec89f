// Measures how the live picture moves while the camera turns or zooms: between two
// consecutive pictures, the shift of their content (phase correlation) and the growth of their
// scale about the middle (the best match of scaled copies), on small grey copies.
// A worker takes the decoded pictures from a frame tap while a move runs and reports each
// measurement; while nothing is measured the tap is shut and the live view pays nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "video/frame.h"
#include "video/frame_tap.h"

namespace kavrel::steer {

// The picture's middle (its top and bottom strips, where cameras write their time and name,
// left out) as a small grey float picture, the same for every source size.
cv::Mat motion_picture(const Frame& frame);
cv::Mat motion_picture_from_grey(const cv::Mat& grey);  // 8-bit grey of any size

struct Shift {
    double x = 0.0;  // fractions of the width the content moved to the right
    double y = 0.0;  // fractions of the height it moved down
    double response = 0.0;  // the correlation peak's strength, 0..1
};
Shift measure_shift(const cv::Mat& before, const cv::Mat& after);
// ln of the factor by which the content of `after` is larger than that of `before`, about the middle
// (at most about 0.12 between two pictures).
double measure_log_scale(const cv::Mat& before, const cv::Mat& after);

struct Measurement {
    std::chrono::steady_clock::time_point at;  // when the later picture arrived
    Shift shift;
    double log_scale = 0.0;
};

class PictureMotionMeter {
public:
    using Report = std::function<void(const Measurement&)>;
    // `report` runs on the meter's thread.
    explicit PictureMotionMeter(Report report);
    ~PictureMotionMeter();
    PictureMotionMeter(const PictureMotionMeter&) = delete;
    PictureMotionMeter& operator=(const PictureMotionMeter&) = delete;

    // The display loop's side: costs one atomic read while nothing is measured.
    void offer(const Frame& frame) { tap_.offer(frame); }
    // Starts measuring from the next picture on (a new reference), with scale or without.
    void start(bool measure_scale);
    void stop();
    bool measuring() const { return measuring_.load(); }
    // Ends the worker (at once: it waits for pictures at most a tenth of a second at a time,
    // and between gestures for the next one).
    void shut_down();

private:
    void run();

    Report report_;
    FrameTap tap_;
    std::atomic<bool> measuring_{false};
    std::atomic<bool> scale_{false};
    std::atomic<unsigned> generation_{0};
    std::atomic<bool> ending_{false};
    std::mutex idle_mutex_;
    std::condition_variable idle_;
    std::thread thread_;
};

}  // namespace kavrel::steer

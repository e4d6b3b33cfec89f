// The frame hand-off from the display loop to the timelapse capture: one slot holding
// the newest full-size frame. put() never waits and replaces an untaken frame; take()
// returns the newest frame put since the previous take, or nothing, and empties the slot.
#pragma once

#include <mutex>
#include <optional>

#include <opencv2/core/mat.hpp>

namespace kavrel {

class FrameHandoff {
public:
    // The frame is shared, not copied: producers hand over frames they no longer write to.
    void put(const cv::Mat& frame);
    std::optional<cv::Mat> take();

private:
    std::mutex mutex_;
    std::optional<cv::Mat> slot_;
};

}  // namespace kavrel

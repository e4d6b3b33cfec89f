/*
 * Both calls exchange just a reference-counted cv::Mat header under the lock, never pixels.
 */
#include "camera/frame_handoff.h"

namespace kavrel {

void FrameHandoff::put(const cv::Mat& frame) {
    std::lock_guard lock(mutex_);
    slot_ = frame;
}

std::optional<cv::Mat> FrameHandoff::take() {
    std::lock_guard lock(mutex_);
    std::optional<cv::Mat> frame = std::move(slot_);
    // A moved-from optional still holds a value, so without this the next take() would return an
    // empty Mat.
    slot_.reset();
    return frame;
}

}  // namespace kavrel

/*
 * Keeps the newest offered frame while open and wakes a waiting taker; also picks the grey bytes
 * for thumbnails.
 */
#include "video/frame_tap.h"

namespace kavrel {

void FrameTap::open() {
    std::lock_guard lock(mutex_);
    slot_.reset();
    open_ = true;
}

void FrameTap::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    slot_.reset();
}

void FrameTap::offer(const Frame& frame) {
    if (!open_.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard lock(mutex_);
        // Checked again under the lock: close() may have run since the first read, and a frame
        // stored now would outlast it.
        if (!open_) return;
        slot_ = frame;
    }
    offered_.notify_one();
}

std::optional<Frame> FrameTap::take_within(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    offered_.wait_for(lock, limit, [this] { return slot_.has_value(); });
    std::optional<Frame> frame = std::move(slot_);
    // A moved-from optional still has a value; without this the next take would return an empty
    // frame at once.
    slot_.reset();
    return frame;
}

Thumbnail frame_thumbnail(const Frame& frame) {
    if (const Frame::I420Planes* planes = frame.i420_planes())
        return grey_thumbnail(planes->y, frame.source_width(), frame.source_height(),
                              static_cast<std::size_t>(planes->y_stride), 1);
    const cv::Mat& bgr = frame.bgr();
    if (bgr.empty()) return {};
    return grey_thumbnail(bgr.data + 1, bgr.cols, bgr.rows, bgr.step, 3);
}

}  // namespace kavrel

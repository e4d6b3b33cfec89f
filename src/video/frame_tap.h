// A second, optional hand-off of the frames the display loop shows, for a consumer that waits
// for the next frame (the tour while it waits for the picture to settle). While nobody has
// opened it, offer() costs one atomic read, so the live view pays nothing for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "video/frame.h"
#include "presets/settle_detector.h"

namespace kavrel {

class FrameTap {
public:
    // Frames offered from now on are kept (the newest one) until taken; close() drops them.
    void open();
    void close();
    // The producer's side; never waits on the consumer.
    void offer(const Frame& frame);
    // The newest frame offered since the last take, waiting up to `limit` for one.
    std::optional<Frame> take_within(std::chrono::milliseconds limit);

private:
    std::atomic<bool> open_{false};
    std::mutex mutex_;
    std::condition_variable offered_;
    std::optional<Frame> slot_;
};

// The frame's grey thumbnail for the settle detector: from its luma plane when it is I420,
// else from the green bytes of its full-size BGR picture.
Thumbnail frame_thumbnail(const Frame& frame);

}  // namespace kavrel

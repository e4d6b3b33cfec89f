// The frame hand-off from the display loop to the timelapse capture: one slot holding
// the newest full-size frame. put() never waits and replaces an untaken frame; take()
// returns the newest frame put since the previous take, or nothing, and empties the slot.
#pragma once

#include <mutex>
#include <optional>

#include "video/frame.h"

namespace kavrel {

class FrameHandoff {
public:
    // The frame is shared, not copied: nobody writes to a Frame.
    void put(const Frame& frame);
    std::optional<Frame> take();

private:
    std::mutex mutex_;
    std::optional<Frame> slot_;
};

}  // namespace kavrel

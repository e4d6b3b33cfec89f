// The frame hand-off from the display loop to the timelapse capture: one slot holding
// the newest full-size frame. put() never waits and replaces an untaken frame; take()
// returns the newest frame put since the previous take, or nothing, and empties the slot.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "video/frame.h"

namespace kavrel {

class FrameHandoff {
public:
    // The frame is shared, not copied: nobody writes to a Frame.
    void put(const Frame& frame);
    std::optional<Frame> take();
    // Also called with every frame put, on the putting thread (the display loop): a watcher of
    // the live picture (motion detection). Must not block. nullptr: none.
    void set_listener(std::function<void(const Frame&)> listener);

private:
    std::mutex mutex_;
    std::function<void(const Frame&)> listener_;
    std::optional<Frame> slot_;
};

}  // namespace kavrel

#include "video/frame_handoff.h"

namespace kavrel {

void FrameHandoff::put(const Frame& frame) {
    std::function<void(const Frame&)> listener;
    {
        std::lock_guard lock(mutex_);
        slot_ = frame;
        listener = listener_;
    }
    if (listener) listener(frame);
}

std::optional<Frame> FrameHandoff::take() {
    std::lock_guard lock(mutex_);
    std::optional<Frame> frame = std::move(slot_);
    slot_.reset();
    return frame;
}

void FrameHandoff::set_listener(std::function<void(const Frame&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

}  // namespace kavrel

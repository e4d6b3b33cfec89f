/*
 * Guards one optional frame with a mutex held just long enough to copy or move it.
 */
#include "video/frame_handoff.h"

namespace kavrel {

void FrameHandoff::put(const Frame& frame) {
    std::lock_guard lock(mutex_);
    slot_ = frame;
}

std::optional<Frame> FrameHandoff::take() {
    std::lock_guard lock(mutex_);
    std::optional<Frame> frame = std::move(slot_);
    slot_.reset();
    return frame;
}

}  // namespace kavrel

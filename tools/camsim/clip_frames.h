// Clip mode's frames: the clip's access units in a loop, copied out one at a time.
#pragma once

#include "clip_file.h"
#include "frame_source.h"

#include <cstddef>

namespace camsim {

class ClipFrames : public FrameSource {
public:
    explicit ClipFrames(Clip clip);

    GstCaps* caps() const override;
    GstBuffer* next_frame() override;
    // Skips ahead to the clip's next key frame (the clip cannot be re-encoded).
    void start_key_frame(GstElement* appsrc) override;

private:
    Clip clip_;
    size_t next_ = 0;
};

}  // namespace camsim

// What the pacer pushes into the pipeline: one buffer per frame, made on demand.
#pragma once

#include <gst/gst.h>

namespace camsim {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Caps for the appsrc that receives these buffers (caller owns the reference).
    virtual GstCaps* caps() const = 0;
    // The next frame, untimestamped (stamped as it leaves the appsrc), with the frame number burned into
    // it in GST_BUFFER_OFFSET. Called from the pacer's thread only.
    virtual GstBuffer* next_frame() = 0;
    // Makes the next frame a key frame, so a client that has just started playing can decode
    // at once. `appsrc` is where next_frame()'s buffers go. Called from the pacer's thread only.
    virtual void start_key_frame(GstElement* appsrc) = 0;
    // The media pipeline was built (configure) or is going away (unconfigure): a source that
    // feeds more of its elements than the picture's appsrc finds them here.
    virtual void configure(GstElement* /*media_bin*/) {}
    virtual void unconfigure(GstElement* /*media_bin*/) {}
};

}  // namespace camsim

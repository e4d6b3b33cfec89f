/*
 * Hands out the access units of a loaded clip in an endless loop, with caps that describe them.
 * One index is shared: next_frame() takes the unit there and moves on, while start_key_frame()
 * only moves it forward.
 */
#include "clip_frames.h"

#include <utility>

namespace camsim {

ClipFrames::ClipFrames(Clip clip) : clip_(std::move(clip)) {}

GstCaps* ClipFrames::caps() const {
    return gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                               G_TYPE_STRING, "au", "width", G_TYPE_INT, clip_.info.width, "height", G_TYPE_INT,
                               clip_.info.height, "framerate", GST_TYPE_FRACTION, clip_.info.fps, 1, nullptr);
}

GstBuffer* ClipFrames::next_frame() {
    const AccessUnit& unit = clip_.units[next_];
    next_ = (next_ + 1) % clip_.units.size();
    // A copy, so no buffer in a pipeline ever points into memory this object owns.
    GstBuffer* buffer = gst_buffer_new_memdup(unit.bytes.data(), unit.bytes.size());
    if (!unit.key_frame) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    GST_BUFFER_OFFSET(buffer) = unit.frame_number;
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(GST_SECOND, 1, clip_.info.fps);
    return buffer;
}

void ClipFrames::start_key_frame(GstElement*) {
    // Stays put if the next unit is already a key frame. The count limits the search to one lap:
    // with 100 units, key frames at 0 and 50 and next_ at 70, it takes 30 steps and wraps to 0.
    for (size_t i = 0; i < clip_.units.size() && !clip_.units[next_].key_frame; ++i)
        next_ = (next_ + 1) % clip_.units.size();
}

}  // namespace camsim

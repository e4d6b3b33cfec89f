// Live mode's frames: rendered on demand from the scene at the PTZ model's current position.
// The frame counter belongs to this object, not to a pipeline: it counts every frame made since
// the program started, across clients coming and going. Frames are made only while someone
// watches, so the numbers have no gaps but do not measure wall time.
#pragma once

#include "frame_source.h"
#include "scene_events.h"
#include "ptz_model.h"
#include "view_renderer.h"

#include <gst/video/video.h>

#include <cstdint>

namespace camsim {

class LiveFrames : public FrameSource {
public:
    LiveFrames(const PtzModel& ptz, ViewRenderer& renderer, int fps);

    GstCaps* caps() const override;
    GstBuffer* next_frame() override;
    void start_key_frame(GstElement* appsrc) override;
    // Intruders and lighting painted over the view (nullptr: none); must outlive this.
    void set_scene_events(SceneEvents* events) { events_ = events; }

private:
    const PtzModel& ptz_;
    ViewRenderer& renderer_;
    GstVideoInfo info_;
    uint32_t next_number_ = 0;
    SceneEvents* events_ = nullptr;
};

}  // namespace camsim

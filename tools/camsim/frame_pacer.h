// Pushes frames into the appsrc of the current pipeline at the frame rate, from its own thread.
// Frames are made only while a pipeline is attached, drains its queue and has viewers (the
// server says when), so no CPU and no frame number is spent on a frame nobody could receive.
#pragma once

#include "frame_source.h"

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace camsim {

class FramePacer {
public:
    FramePacer(FrameSource& source, int fps);
    ~FramePacer();  // stops
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    void start();
    // Returns once the thread has ended (it wakes at once).
    void stop();

    // Feeds `appsrc` from now on (a new shared pipeline replaces the old one).
    void attach(GstElement* appsrc);
    // Stops feeding `appsrc` if it is the one attached.
    void detach(GstElement* appsrc);

    // Whether anyone may be watching. While not, no frames are made.
    void set_viewed(bool viewed);
    // The next frame made will be a key frame (a client has just asked to play).
    void request_key_frame();

private:
    using Clock = std::chrono::steady_clock;

    void run();
    // A reference to the appsrc to feed now (null: none, or nobody watching); `key_frame` tells
    // whether a key frame was asked for since the last call.
    GstElement* take_target(bool& key_frame);

    FrameSource& source_;
    const Clock::duration period_;
    // Queued but not yet taken by the pipeline: beyond this the pipeline is not draining
    // (paused, or not yet playing) and we wait instead of making frames.
    static constexpr guint64 kMaxQueued = 2;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool reschedule_ = false;
    bool viewed_ = true;  // a new pipeline needs frames to describe itself before anyone plays
    bool key_frame_requested_ = false;
    GstElement* appsrc_ = nullptr;  // owned reference
    std::thread thread_;
};

}  // namespace camsim

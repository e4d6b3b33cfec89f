// Pushes frames into the appsrc of the current pipeline at the frame rate, from its own thread.
// Frames are made only while a pipeline is attached and drains its queue, so no frame number
// is spent on a frame nobody could receive.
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

private:
    using Clock = std::chrono::steady_clock;

    void run();
    GstElement* take_target();  // a reference to the attached appsrc, or null

    FrameSource& source_;
    const Clock::duration period_;
    // Queued but not yet taken by the pipeline: beyond this the pipeline is not draining
    // (paused, or not yet playing) and we wait instead of making frames.
    static constexpr guint64 kMaxQueued = 2;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool reschedule_ = false;
    GstElement* appsrc_ = nullptr;  // owned reference
    std::thread thread_;
};

}  // namespace camsim

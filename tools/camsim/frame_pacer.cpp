/*
 * Runs a thread that ticks once per frame period and on a tick moves at most one buffer from the
 * source into the attached appsrc. Other threads only change the flags and the appsrc pointer
 * under mutex_ and wake it. The source is called with the lock released, so attach() and
 * set_viewed() need not wait for a frame to be made. Meanwhile the reference from take_target()
 * keeps the appsrc alive, even if detach() comes in between.
 */
#include "frame_pacer.h"

#include <gst/app/gstappsrc.h>

#include <utility>

namespace camsim {

FramePacer::FramePacer(FrameSource& source, int fps)
    : source_(source),
      period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))) {}

FramePacer::~FramePacer() {
    stop();
    if (appsrc_) gst_object_unref(appsrc_);
}

void FramePacer::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void FramePacer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined without holding the lock, because run() has to take it once more to see stopping_.
    if (thread_.joinable()) thread_.join();
}

void FramePacer::attach(GstElement* appsrc) {
    {
        std::lock_guard lock(mutex_);
        if (appsrc_) gst_object_unref(appsrc_);
        appsrc_ = GST_ELEMENT(gst_object_ref(appsrc));
        reschedule_ = true;
        viewed_ = true;  // someone is asking for it, and it needs frames to describe itself
    }
    wake_.notify_all();
}

void FramePacer::detach(GstElement* appsrc) {
    std::lock_guard lock(mutex_);
    if (appsrc_ == appsrc) {
        gst_object_unref(appsrc_);
        appsrc_ = nullptr;
    }
}

void FramePacer::set_viewed(bool viewed) {
    {
        std::lock_guard lock(mutex_);
        if (viewed == viewed_) return;
        viewed_ = viewed;
        reschedule_ = viewed;  // start a fresh schedule rather than catch up
    }
    wake_.notify_all();
}

void FramePacer::request_key_frame() {
    std::lock_guard lock(mutex_);
    key_frame_requested_ = true;
}

GstElement* FramePacer::take_target(bool& key_frame) {
    std::lock_guard lock(mutex_);
    if (!appsrc_ || !viewed_) return nullptr;
    // The request is cleared only when there is a pipeline to feed, so one made while nobody
    // watches is kept for the first tick that has a target.
    key_frame = std::exchange(key_frame_requested_, false);
    return GST_ELEMENT(gst_object_ref(appsrc_));
}

void FramePacer::run() {
    auto next = Clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, next, [this] { return stopping_ || reschedule_; });
            if (stopping_) return;
            if (reschedule_) {
                reschedule_ = false;
                next = Clock::now();
            }
        }
        const auto now = Clock::now();
        if (now < next) continue;  // woken early without a reason
        // Fixed ticks keep the average rate exact; after a stall start over rather than burst.
        next += period_;
        // At 25 fps the period is 40 ms. A tick due at 0 and handled at 10 leaves the next one at
        // 40; handled at 100, it moves the next one to 140 and the missed ticks are dropped.
        if (next < now) next = now + period_;

        bool key_frame = false;
        GstElement* appsrc = take_target(key_frame);
        if (!appsrc) continue;
        if (key_frame) source_.start_key_frame(appsrc);
        if (gst_app_src_get_current_level_buffers(GST_APP_SRC(appsrc)) < kMaxQueued) {
            if (GstBuffer* buffer = source_.next_frame())
                gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);  // takes the buffer
        }
        gst_object_unref(appsrc);
    }
}

}  // namespace camsim

#include "frame_pacer.h"

#include <gst/app/gstappsrc.h>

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
    if (thread_.joinable()) thread_.join();
}

void FramePacer::attach(GstElement* appsrc) {
    {
        std::lock_guard lock(mutex_);
        if (appsrc_) gst_object_unref(appsrc_);
        appsrc_ = GST_ELEMENT(gst_object_ref(appsrc));
        reschedule_ = true;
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

GstElement* FramePacer::take_target() {
    std::lock_guard lock(mutex_);
    return appsrc_ ? GST_ELEMENT(gst_object_ref(appsrc_)) : nullptr;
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
        if (next < now) next = now + period_;

        GstElement* appsrc = take_target();
        if (!appsrc) continue;
        if (gst_app_src_get_current_level_buffers(GST_APP_SRC(appsrc)) < kMaxQueued) {
            if (GstBuffer* buffer = source_.next_frame())
                gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);  // takes the buffer
        }
        gst_object_unref(appsrc);
    }
}

}  // namespace camsim

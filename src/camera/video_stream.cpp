/*
 * Runs a reader thread that opens the capture, turns each picture into a BGR frame of fixed size
 * and queues it for get_frame. A failed open, an empty read or an exception all lead to reconnect,
 * which releases the capture, waits and opens again. The queue and the counters share one mutex,
 * while the wait has its own, so stop can interrupt a pause without touching the queue. A stopped
 * stream can't be started again, because the thread is created only in the constructor.
 */
#include "camera/video_stream.h"

#include <cstdio>
#include <exception>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace kavrel {

VideoStream::VideoStream(std::string rtsp_url, CaptureSettings settings, std::chrono::milliseconds reconnect_delay)
    : rtsp_url_(std::move(rtsp_url)), settings_(settings), reconnect_delay_(reconnect_delay) {
    thread_ = std::thread([this] { reader_loop(); });
}

VideoStream::~VideoStream() { stop(); }

bool VideoStream::open() {
    try {
        cap_ = open_capture(rtsp_url_, settings_);
    } catch (const std::exception& e) {
        std::printf("Błąd odczytu strumienia:  %s\n", e.what());
        std::fflush(stdout);
        cap_.reset();
    }
    // An atomic copy of the capture's state lets other threads ask for it without touching cap_,
    // which belongs to the reader.
    has_capture_ = cap_ != nullptr;
    return cap_ != nullptr;
}

void VideoStream::release() {
    if (cap_) cap_->release();
    cap_.reset();
    has_capture_ = false;
}

bool VideoStream::pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(wait_mutex_);
    // wait_for returns the predicate's value, true once stopped, hence the negation.
    return !wait_cv_.wait_for(lock, delay, [this] { return !running_.load(); });
}

void VideoStream::reconnect() {
    release();
    {
        std::lock_guard lock(queue_mutex_);
        ++stats_.reconnects;
    }
    if (!pause(reconnect_delay_)) return;
    open();
}

void VideoStream::reader_loop() {
    open();
    cv::Mat raw;
    while (running_) {
        if (!cap_) {
            reconnect();
            continue;
        }
        try {
            if (!cap_->read(raw) || raw.empty()) {
                if (running_) reconnect();
                continue;
            }
            // I420 stores the colour planes below the brightness plane in one channel, so a
            // 1080-line picture arrives as 1620 rows, a multiple of 3.
            if (raw.channels() == 1 && raw.rows % 3 == 0) {
                // Planar I420 straight from the decoder.
                cv::Mat bgr;
                cv::cvtColor(raw, bgr, cv::COLOR_YUV2BGR_I420);
                raw = bgr;
            }
            cv::Mat frame;
            if (raw.cols == kFrameWidth && raw.rows == kFrameHeight) {
                frame = raw;  // the capture hands out a fresh buffer per read
                // Dropping this reference keeps the next read from writing into pixels that are
                // now queued.
                raw = cv::Mat();
            } else {
                cv::resize(raw, frame, cv::Size(kFrameWidth, kFrameHeight));
            }
            std::lock_guard lock(queue_mutex_);
            ++stats_.frames_read;
            if (frame_queue_.size() < kQueueCapacity)
                frame_queue_.push_back(std::move(frame));
            else
                ++stats_.frames_dropped;
        } catch (const std::exception& e) {
            std::printf("Błąd odczytu strumienia:  %s\n", e.what());
            std::fflush(stdout);
            if (running_) reconnect();
        }
    }
}

std::optional<cv::Mat> VideoStream::get_frame() {
    std::lock_guard lock(queue_mutex_);
    if (frame_queue_.empty()) return std::nullopt;
    cv::Mat frame = std::move(frame_queue_.front());
    frame_queue_.pop_front();
    return frame;
}

void VideoStream::stop() {
    {
        // Changing the flag under the wait's mutex means a reader about to sleep can't miss the
        // notification and sit out the whole delay.
        std::lock_guard lock(wait_mutex_);
        running_ = false;
    }
    wait_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Only after the join may this thread touch cap_.
    release();
}

VideoStream::Stats VideoStream::stats() const {
    std::lock_guard lock(queue_mutex_);
    return stats_;
}

bool VideoStream::has_capture() const { return has_capture_.load(); }

}  // namespace kavrel

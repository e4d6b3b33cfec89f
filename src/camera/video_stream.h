// VideoStream: reads one RTSP address on a reader thread of its own, scales every frame
// to 1920x1080 and queues it (at most 10; when full, the frame just read is dropped).
// On failure it reconnects after 1 s, for as long as it runs. One producer (the reader),
// one consumer (the display loop).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "camera/capture_source.h"

namespace cv {
class VideoCapture;
}

namespace kavrel {

class VideoStream {
public:
    static constexpr std::size_t kQueueCapacity = 10;
    static constexpr int kFrameWidth = 1920;
    static constexpr int kFrameHeight = 1080;

    struct Stats {
        std::uint64_t frames_read = 0;
        std::uint64_t frames_dropped = 0;  // read while the queue was full
        std::uint64_t reconnects = 0;
    };

    // Starts the reader thread, which opens the address. Opening there rather than on the
    // caller's thread keeps the window responsive while a dead camera times out.
    explicit VideoStream(std::string rtsp_url, CaptureSettings settings = capture_settings_from_environment(),
                         std::chrono::milliseconds reconnect_delay = std::chrono::seconds(1));
    ~VideoStream();

    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    // The oldest queued frame, or nothing; never waits.
    std::optional<cv::Mat> get_frame();
    bool is_streaming() const { return running_.load(); }
    // Ends the reader and releases the capture; returns when the reader thread has ended
    // (after its current read or open returns: a wait for reconnecting is cut short).
    void stop();

    const std::string& rtsp_url() const { return rtsp_url_; }
    Stats stats() const;
    bool has_capture() const;

private:
    void reader_loop();
    void reconnect();
    bool open();
    void release();
    // Waits up to `delay`; false when stop() cut the wait short.
    bool pause(std::chrono::milliseconds delay);

    const std::string rtsp_url_;
    const CaptureSettings settings_;
    const std::chrono::milliseconds reconnect_delay_;

    std::unique_ptr<cv::VideoCapture> cap_;  // reader thread only, except after join
    std::atomic<bool> has_capture_{false};
    std::atomic<bool> running_{true};

    mutable std::mutex queue_mutex_;
    std::deque<cv::Mat> frame_queue_;
    Stats stats_;

    std::mutex wait_mutex_;
    std::condition_variable wait_cv_;

    std::thread thread_;
};

}  // namespace kavrel

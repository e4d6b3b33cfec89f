// VideoStream: reads one RTSP address on a reader thread of its own and queues every frame
// (a Frame: 1920x1080 BGR on request) (at most 10; when full, the frame just read is dropped).
// On failure it reconnects after 1 s, for as long as it runs. One producer (the reader),
// one consumer (the display loop). It keeps why the picture does not come (the reader's last
// failure, as a StreamProblem) and says it on the console once each time it changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "video/capture_source.h"
#include "video/frame.h"
#include "video/stream_problem.h"

namespace kavrel {

class VideoStream {
public:
    static constexpr std::size_t kQueueCapacity = 10;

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
    std::optional<Frame> get_frame();
    // Called on the reader thread after each frame it queues, so the consumer can take it at
    // once instead of at its next poll. Must not block. Never called once stop() or
    // stop_within() has begun.
    void set_frame_listener(std::function<void()> listener);
    // Why no picture comes: the reader's last failure, None once pictures come. Any thread.
    StreamProblem problem() const;
    // Called on the reader thread whenever problem() changes, with the new value. Must not
    // block. Never called once stop() or stop_within() has begun.
    void set_problem_listener(std::function<void(StreamProblem)> listener);
    bool is_streaming() const;
    // Ends the reader and releases the capture; returns when the reader thread has ended.
    // The reader notices within 100 ms; a wait for reconnecting is cut short.
    void stop();
    // The same, but gives up waiting after `limit`: the reader then finishes on its own,
    // holding nothing of this object. For leaving the program at once.
    void stop_within(std::chrono::milliseconds limit);

    // The size the picture is shown at from now on: the reader scales its screen copies to it
    // (even sizes). Any thread.
    void set_shown_size(int width, int height);

    const std::string& rtsp_url() const { return rtsp_url_; }
    Stats stats() const;
    // Whether the reader currently holds an open capture.
    bool has_capture() const;

private:
    struct Shared;

    const std::string rtsp_url_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<ShownSize> shown_size_;
    std::thread thread_;
};

}  // namespace kavrel

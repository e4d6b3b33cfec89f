/*
 * Runs one camera's reader thread and passes its frames to a consumer through a bounded queue. The
 * thread opens a source, then reads, queues and notifies until `running` goes false; a failed open
 * or read releases the source, waits and opens again. Object and thread co-own the shared state,
 * with separate mutexes for the queue, the listeners and the waiting. Stopping drops the listeners
 * first, then clears `running`, wakes the thread and joins or detaches it.
 */
#include "video/video_stream.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>


namespace kavrel {

// Everything the reader thread touches; it keeps its own reference, so a reader left to
// finish on its own never reaches into a destroyed VideoStream.
struct VideoStream::Shared {
    std::string rtsp_url;
    CaptureSettings settings;
    std::chrono::milliseconds reconnect_delay;

    std::atomic<bool> running{true};
    // Mirrors whether `cap` is set, so other threads can ask without touching the pointer itself.
    std::atomic<bool> has_capture{false};
    std::unique_ptr<FrameSource> cap;  // reader thread only

    mutable std::mutex queue_mutex;
    std::deque<Frame> frame_queue;
    Stats stats;

    std::mutex listener_mutex;
    std::function<void()> listener;  // guarded by listener_mutex
    std::function<void(StreamProblem)> problem_listener;  // guarded by listener_mutex

    std::atomic<StreamProblem> problem{StreamProblem::None};

    std::mutex wait_mutex;
    std::condition_variable wait_cv;
    bool finished = false;  // guarded by wait_mutex

    void report(const char* what) {
        std::printf("Błąd odczytu strumienia:  %s\n", what);
        std::fflush(stdout);
    }

    // Told once per change, not at every reconnect: a wrong password stays the same reason.
    void note(StreamProblem now) {
        if (problem.exchange(now) == now) return;
        if (now != StreamProblem::None) {
            std::printf("Brak obrazu z kamery: %s\n", stream_problem_text(now).c_str());
            std::fflush(stdout);
        }
        std::lock_guard lock(listener_mutex);
        // Called with listener_mutex held, so a listener must not set or clear listeners itself:
        // that would lock the same mutex again on this thread.
        if (problem_listener) problem_listener(now);
    }

    void open() {
        try {
            cap = open_frame_source(rtsp_url, settings);
        } catch (const std::exception& e) {
            report(e.what());
            cap.reset();
            note(StreamProblem::Other);
        }
        has_capture = cap != nullptr;
    }

    void release() {
        cap.reset();
        has_capture = false;
    }

    // Waits up to `delay`; false when a stop cut the wait short.
    bool pause(std::chrono::milliseconds delay) {
        std::unique_lock lock(wait_mutex);
        // wait_for returns the predicate's value, true once `running` is false, hence the
        // negation; a spurious wake-up just goes on waiting.
        return !wait_cv.wait_for(lock, delay, [this] { return !running.load(); });
    }

    void reconnect() {
        release();
        {
            std::lock_guard lock(queue_mutex);
            ++stats.reconnects;
        }
        if (pause(reconnect_delay)) open();
    }

    void enqueue(Frame frame) {
        {
            std::lock_guard lock(queue_mutex);
            ++stats.frames_read;
            // With 10 frames waiting, the eleventh counts as both read and dropped; the queued
            // ones stay and the listener is not called.
            if (frame_queue.size() >= kQueueCapacity) {
                ++stats.frames_dropped;
                return;
            }
            frame_queue.push_back(std::move(frame));
        }
        // queue_mutex is already released here, so the listener may call get_frame() directly.
        std::lock_guard lock(listener_mutex);
        if (listener) listener();
    }

    void forget_listener() {
        // Waits for a listener call in progress to return, so what the callbacks captured is no
        // longer in use by them afterwards.
        std::lock_guard lock(listener_mutex);
        listener = nullptr;
        problem_listener = nullptr;
    }

    void run() {
        open();
        std::string error;
        while (running) {
            if (!cap) {
                reconnect();
                continue;
            }
            try {
                Frame raw;
                if (!cap->read(raw, error, running)) {
                    // A read ended by a stop is no camera failure: the loop ends without noting a
                    // problem or counting a reconnect.
                    if (!running) continue;
                    // The source must be asked for its reason before reconnect() destroys it.
                    note(cap->problem());
                    reconnect();
                    continue;
                }
                // Cleared only once a frame has been read, not when the source opens, so a camera
                // that connects but sends nothing keeps its reason.
                note(StreamProblem::None);
                enqueue(std::move(raw));
            } catch (const std::exception& e) {
                report(e.what());
                if (!running) continue;
                note(StreamProblem::Other);
                reconnect();
            }
        }
        // Released before `finished` is set, so whoever sees `finished` knows the capture is
        // closed.
        release();
        std::lock_guard lock(wait_mutex);
        finished = true;
        wait_cv.notify_all();
    }
};

VideoStream::VideoStream(std::string rtsp_url, CaptureSettings settings, std::chrono::milliseconds reconnect_delay)
    : rtsp_url_(std::move(rtsp_url)),
      shared_(std::make_shared<Shared>()),
      shown_size_(std::make_shared<ShownSize>(settings.screen_width, settings.screen_height)) {
    // Copied from the member, because the constructor's parameter has already been moved from.
    shared_->rtsp_url = rtsp_url_;
    settings.shown_size = shown_size_;
    shared_->settings = settings;
    shared_->reconnect_delay = reconnect_delay;
    // Started last: the plain fields above are written without a lock and must be complete before
    // the reader sees them. The lambda's own shared_ptr keeps the state alive after a detach.
    thread_ = std::thread([shared = shared_] { shared->run(); });
}

VideoStream::~VideoStream() { stop(); }

std::optional<Frame> VideoStream::get_frame() {
    std::lock_guard lock(shared_->queue_mutex);
    if (shared_->frame_queue.empty()) return std::nullopt;
    Frame frame = std::move(shared_->frame_queue.front());
    shared_->frame_queue.pop_front();
    return frame;
}

void VideoStream::set_frame_listener(std::function<void()> listener) {
    std::lock_guard lock(shared_->listener_mutex);
    shared_->listener = std::move(listener);
}

StreamProblem VideoStream::problem() const { return shared_->problem.load(); }

void VideoStream::set_problem_listener(std::function<void(StreamProblem)> listener) {
    std::lock_guard lock(shared_->listener_mutex);
    shared_->problem_listener = std::move(listener);
}

void VideoStream::set_shown_size(int width, int height) { shown_size_->set(width, height); }

bool VideoStream::is_streaming() const { return shared_->running.load(); }

void VideoStream::stop() {
    shared_->forget_listener();
    {
        // Changing `running` under wait_mutex keeps the wake-up from falling between the reader's
        // check in pause() and its sleep, which would let the whole delay run out.
        std::lock_guard lock(shared_->wait_mutex);
        shared_->running = false;
    }
    shared_->wait_cv.notify_all();
    if (thread_.joinable()) thread_.join();
}

void VideoStream::stop_within(std::chrono::milliseconds limit) {
    shared_->forget_listener();
    std::unique_lock lock(shared_->wait_mutex);
    shared_->running = false;
    shared_->wait_cv.notify_all();
    // The wait gives up wait_mutex while sleeping, which the reader needs to set `finished`. After
    // an earlier stop() the flag is already set and this returns at once.
    const bool finished = shared_->wait_cv.wait_for(lock, limit, [this] { return shared_->finished; });
    lock.unlock();
    if (!thread_.joinable()) return;
    if (finished)
        thread_.join();
    else
        thread_.detach();
}

VideoStream::Stats VideoStream::stats() const {
    std::lock_guard lock(shared_->queue_mutex);
    return shared_->stats;
}

bool VideoStream::has_capture() const { return shared_->has_capture.load(); }

}  // namespace kavrel

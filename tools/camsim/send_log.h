// The send log: one line "<frame_number> <steady_clock_ns>" per frame, written when the frame's
// last RTP packet (the one with the marker bit) leaves the payloader "pay0". The time is
// CLOCK_MONOTONIC, the clock of std::chrono::steady_clock on Linux, so a reader can join the log
// with its own receive times. Lines are flushed as they are written. A camera with sound adds
// "beep <frame_number> <steady_clock_ns>" lines (sound_track.h).
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace camsim {

class SendLog {
public:
    // nullptr (and the reason in *error) when the file cannot be created.
    static std::shared_ptr<SendLog> create(const std::string& path, std::string* error);
    ~SendLog();
    SendLog(const SendLog&) = delete;
    SendLog& operator=(const SendLog&) = delete;

    void write(uint32_t frame_number, int64_t monotonic_ns);
    void write_beep(uint32_t frame_number, int64_t monotonic_ns);

private:
    explicit SendLog(FILE* file) : file_(file) {}
    std::mutex mutex_;
    FILE* file_;
};

int64_t monotonic_now_ns();

// Follows frames through one pipeline: the appsrc's output pad pairs each frame's timestamp with
// the frame number in its GST_BUFFER_OFFSET; the payloader's output pad turns the marker packet
// of the frame with the same timestamp into a log line. The probes keep `log` alive for as long
// as the pads exist.
void log_frames_sent(GstElement* appsrc, GstElement* payloader, std::shared_ptr<SendLog> log);

}  // namespace camsim

// Opening an RTSP address as an OpenCV capture with low-latency settings and finite
// time-outs. The GStreamer backend is the default (about 30 ms from camera to frame on
// loopback, against about 100 ms for FFmpeg's frame-threaded decoder); FFmpeg remains
// for machines whose OpenCV lacks GStreamer, and for comparison.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace cv {
class VideoCapture;
}

namespace kavrel {

enum class CaptureBackend { GStreamer, FFmpeg };

struct CaptureSettings {
    CaptureBackend backend = CaptureBackend::GStreamer;
    std::chrono::milliseconds open_timeout{4000};
    // How long a silent camera may keep a read waiting before the reader reconnects.
    std::chrono::milliseconds read_timeout{4000};
    // GStreamer only: hand BGR to OpenCV from GStreamer's converter (true) or let OpenCV convert I420.
    bool convert_in_gstreamer = true;
};

// Defaults, overridable for benchmarks through KAVREL_CAPTURE_BACKEND=ffmpeg|gstreamer and
// KAVREL_CAPTURE_CONVERT=gstreamer|opencv.
CaptureSettings capture_settings_from_environment();

// The GStreamer pipeline text for an address. Throws std::invalid_argument for an address
// holding characters that could escape its quoting (quotes, backslashes, control characters).
std::string gstreamer_pipeline(const std::string& rtsp_url, const CaptureSettings& settings);

// An opened capture, or nullptr when the address could not be opened in time.
std::unique_ptr<cv::VideoCapture> open_capture(const std::string& rtsp_url, const CaptureSettings& settings);

}  // namespace kavrel

#include "camera/capture_source.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

namespace kavrel {

CaptureSettings capture_settings_from_environment() {
    CaptureSettings settings;
    if (const char* backend = std::getenv("KAVREL_CAPTURE_BACKEND")) {
        if (std::string_view(backend) == "ffmpeg") settings.backend = CaptureBackend::FFmpeg;
    }
    if (const char* convert = std::getenv("KAVREL_CAPTURE_CONVERT")) {
        if (std::string_view(convert) == "opencv") settings.convert_in_gstreamer = false;
    }
    if (settings.backend == CaptureBackend::GStreamer &&
        !cv::videoio_registry::hasBackend(cv::CAP_GSTREAMER))
        settings.backend = CaptureBackend::FFmpeg;
    return settings;
}

std::string gstreamer_pipeline(const std::string& rtsp_url, const CaptureSettings& settings) {
    for (unsigned char c : rtsp_url) {
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F)
            throw std::invalid_argument("niedozwolony znak w adresie RTSP");
    }
    const long long tcp_timeout_us = static_cast<long long>(settings.read_timeout.count()) * 1000;
    std::string pipeline = "rtspsrc location=\"" + rtsp_url + "\" protocols=tcp latency=0 tcp-timeout=" +
                           std::to_string(tcp_timeout_us) + " ! decodebin ! ";
    // A single frame waits in the sink: the reader is never throttled by the display, so a
    // slow consumer cannot make frames pile up behind it.
    if (settings.convert_in_gstreamer)
        pipeline += "videoconvert ! video/x-raw,format=BGR ! appsink drop=true max-buffers=1 sync=false";
    else
        pipeline += "video/x-raw,format=I420 ! appsink drop=true max-buffers=1 sync=false";
    return pipeline;
}

std::unique_ptr<cv::VideoCapture> open_capture(const std::string& rtsp_url, const CaptureSettings& settings) {
    auto cap = std::make_unique<cv::VideoCapture>();
    if (settings.backend == CaptureBackend::GStreamer) {
        cap->open(gstreamer_pipeline(rtsp_url, settings), cv::CAP_GSTREAMER);
    } else {
        // Reaches only the demuxer; the decoder's frame threads still add about 100 ms.
        setenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", "rtsp_transport;tcp|fflags;nobuffer|flags;low_delay", 0);
        cap->open(rtsp_url, cv::CAP_FFMPEG,
                  {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, static_cast<int>(settings.open_timeout.count()),
                   cv::CAP_PROP_READ_TIMEOUT_MSEC, static_cast<int>(settings.read_timeout.count())});
    }
    if (!cap->isOpened()) return nullptr;
    return cap;
}

}  // namespace kavrel

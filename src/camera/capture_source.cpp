#include "camera/capture_source.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "camera/gst_frame_source.h"
#include "camera/opencv_frame_source.h"

namespace kavrel {

CaptureSettings capture_settings_from_environment() {
    CaptureSettings settings;
    if (const char* backend = std::getenv("KAVREL_CAPTURE_BACKEND"))
        if (std::string_view(backend) == "ffmpeg") settings.backend = CaptureBackend::FFmpeg;
    if (const char* convert = std::getenv("KAVREL_CAPTURE_CONVERT"))
        settings.convert_in_gstreamer = std::string_view(convert) == "gstreamer";
    return settings;
}

std::string gstreamer_pipeline_description(const CaptureSettings& settings) {
    // decodebin picks the H.264 or H.265 depayloader, parser and decoder the camera needs.
    // A few frames wait in the sink at most, the oldest dropped first: the reader is never
    // throttled by the display, and a short stall of the reader loses no frame.
    std::string pipeline = "rtspsrc name=src protocols=tcp latency=0 ! decodebin ! ";
    if (settings.convert_in_gstreamer)
        pipeline += "videoconvert ! video/x-raw,format=BGR ! ";
    else
        pipeline += "videoconvert ! video/x-raw,format=I420 ! ";
    pipeline += "appsink name=sink drop=true max-buffers=3 sync=false";
    return pipeline;
}

std::unique_ptr<FrameSource> open_frame_source(const std::string& rtsp_url, const CaptureSettings& settings) {
    if (settings.backend == CaptureBackend::FFmpeg) return std::make_unique<OpenCvFrameSource>(rtsp_url, settings);
    return std::make_unique<GstFrameSource>(rtsp_url, settings);
}

}  // namespace kavrel

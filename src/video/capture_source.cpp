#include "video/capture_source.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "camera/rtsp_address.h"
#include "video/gst_frame_source.h"
#include "video/opencv_frame_source.h"
#ifndef _WIN32
#include "video/rtsp_frame_source.h"
#endif

namespace kavrel {

const char* const kDecodedCaps =
    "video/x-h264, alignment=(string)au; video/x-h265, alignment=(string)au; video/x-raw";

CaptureSettings capture_settings_from_environment() {
    CaptureSettings settings;
    if (const char* backend = std::getenv("KAVREL_CAPTURE_BACKEND")) {
        const std::string_view name(backend);
        if (name == "ffmpeg") settings.backend = CaptureBackend::FFmpeg;
        if (name == "gstreamer") settings.backend = CaptureBackend::GStreamer;
    }
    if (const char* convert = std::getenv("KAVREL_CAPTURE_CONVERT"))
        settings.convert_in_gstreamer = std::string_view(convert) == "gstreamer";
    if (const char* decoder = std::getenv("KAVREL_CAPTURE_DECODER"))
        settings.decode_in_gstreamer = std::string_view(decoder) == "gstreamer";
    // BGR from GStreamer needs GStreamer's decoder in front of its converter.
    if (settings.convert_in_gstreamer) settings.decode_in_gstreamer = true;
    if (settings.decode_in_gstreamer && settings.backend == CaptureBackend::Own) settings.backend = CaptureBackend::GStreamer;
    return settings;
}

std::string gstreamer_pipeline_description(const CaptureSettings& settings) {
    std::string pipeline = "rtspsrc name=src protocols=tcp latency=0 ! ";
    // decodebin picks the H.264 or H.265 depayloader and stops there: the depayloader hands on
    // whole access units as their last packet arrives (the RTP marker), which the reader then
    // decodes itself. A parser behind it would cut the units from the byte stream instead and
    // hold each back until the next one begins, a frame of delay. No unit is ever dropped: the
    // reader takes each at once on the streaming thread. Any other video (JPEG, MPEG-4 Part 2,
    // ...) decodebin decodes itself; the reader links what it exposes to the sink (raw
    // pictures through a converter to I420).
    if (!settings.decode_in_gstreamer)
        return pipeline + "decodebin name=decode caps=\"" + kDecodedCaps + "\"  appsink name=sink sync=false";
    // decodebin picks the depayloader, parser and decoder. A few frames wait in the sink at
    // most, the oldest dropped first: the reader is never throttled by the display.
    pipeline += "decodebin ! ";
    if (settings.convert_in_gstreamer)
        pipeline += "videoconvert ! video/x-raw,format=BGR ! ";
    else
        pipeline += "videoconvert ! video/x-raw,format=I420 ! ";
    pipeline += "appsink name=sink drop=true max-buffers=3 sync=false";
    return pipeline;
}

void add_screen_copy(Frame& frame, const CaptureSettings& settings) {
    const Frame::I420Planes* planes = frame.i420_planes();
    const cv::Size size =
        settings.shown_size ? settings.shown_size->get() : cv::Size(settings.screen_width, settings.screen_height);
    // Shown at its own size (full screen at 1080p on a 1080p monitor), the picture is its own copy.
    if (size == cv::Size(frame.source_width(), frame.source_height())) return;
    if (planes && size.width > 0 && size.height > 0)
        frame.set_screen_copy(Frame::scale_for_screen(*planes, frame.source_width(), frame.source_height(), size));
}

std::unique_ptr<FrameSource> open_frame_source(const std::string& rtsp_url, const CaptureSettings& settings) {
    // The host as the IP check reads it: inet_pton refuses a part with a leading zero, and the
    // resolvers behind GStreamer and FFmpeg read it as octal.
    const std::string url = with_canonical_host(rtsp_url);
    if (settings.backend == CaptureBackend::FFmpeg) return std::make_unique<OpenCvFrameSource>(url, settings);
#ifndef _WIN32
    if (settings.backend == CaptureBackend::Own) return std::make_unique<RtspFrameSource>(url, settings);
#endif
    return std::make_unique<GstFrameSource>(url, settings);
}

}  // namespace kavrel

#include "video/opencv_frame_source.h"

#include <cstdlib>

namespace kavrel {

OpenCvFrameSource::OpenCvFrameSource(const std::string& rtsp_url, const CaptureSettings& settings) {
    // These reach only the demuxer; the decoder's frame threads still add about 100 ms.
    setenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", "rtsp_transport;tcp|fflags;nobuffer|flags;low_delay", 0);
    // The time-outs take effect only when given to open().
    cap_.open(rtsp_url, cv::CAP_FFMPEG,
              {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, static_cast<int>(settings.open_timeout.count()),
               cv::CAP_PROP_READ_TIMEOUT_MSEC, static_cast<int>(settings.read_timeout.count())});
}

bool OpenCvFrameSource::read(Frame& frame, std::string& error, const std::atomic<bool>& running) {
    if (!running) return false;
    if (!cap_.isOpened()) {
        error = "nie można otworzyć strumienia";
        problem_ = StreamProblem::NoAnswer;
        return false;
    }
    cv::Mat bgr;  // a fresh buffer: the previous frame may still be queued
    if (!cap_.read(bgr) || bgr.empty()) {
        error = "brak klatki ze strumienia";
        problem_ = StreamProblem::NoPicture;
        return false;
    }
    frame = Frame::from_bgr(std::move(bgr));
    return true;
}

}  // namespace kavrel

// Frames through OpenCV's FFmpeg capture, with its open and read time-outs.
#pragma once

#include <memory>

#include <opencv2/videoio.hpp>

#include "video/capture_source.h"

namespace kavrel {

class OpenCvFrameSource : public FrameSource {
public:
    OpenCvFrameSource(const std::string& rtsp_url, const CaptureSettings& settings);
    bool read(Frame& frame, std::string& error, const std::atomic<bool>& running) override;

private:
    cv::VideoCapture cap_;
};

}  // namespace kavrel

// Frames from a GStreamer pipeline read through its appsink in short slices, so a read
// gives up when the camera goes silent and a stop is noticed within 100 ms.
#pragma once

#include <chrono>
#include <string>

#include "camera/capture_source.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;

namespace kavrel {

class GstFrameSource : public FrameSource {
public:
    GstFrameSource(const std::string& rtsp_url, const CaptureSettings& settings);
    ~GstFrameSource() override;
    GstFrameSource(const GstFrameSource&) = delete;
    GstFrameSource& operator=(const GstFrameSource&) = delete;

    bool read(Frame& frame, std::string& error, const std::atomic<bool>& running) override;

private:
    // The first error or end-of-stream on the bus, if any.
    bool bus_reports_end(std::string& error);

    const CaptureSettings settings_;
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    GstBus* bus_ = nullptr;
    bool got_first_frame_ = false;
    std::chrono::steady_clock::time_point last_frame_;
};

}  // namespace kavrel

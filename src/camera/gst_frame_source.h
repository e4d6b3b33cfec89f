// Frames from a GStreamer pipeline, taken from its appsink on the decoding thread and read in
// short slices, so a read gives up when the camera goes silent and a stop is noticed within
// 100 ms.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/access_unit_decoder.h"
#include "camera/capture_source.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstSample GstSample;
typedef struct _GstCaps GstCaps;

namespace kavrel {

class GstFrameSource : public FrameSource {
public:
    GstFrameSource(const std::string& rtsp_url, const CaptureSettings& settings);
    ~GstFrameSource() override;
    GstFrameSource(const GstFrameSource&) = delete;
    GstFrameSource& operator=(const GstFrameSource&) = delete;

    bool read(Frame& frame, std::string& error, const std::atomic<bool>& running) override;

    // Called by appsink on GStreamer's streaming thread for every picture or access unit.
    void take_sample_from_sink();

private:
    // The first error or end-of-stream on the bus, if any.
    bool bus_reports_end(std::string& error);

    const CaptureSettings settings_;
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    GstBus* bus_ = nullptr;
    bool got_first_frame_ = false;
    std::chrono::steady_clock::time_point last_frame_;

    void queue(Frame frame);
    // Decodes one access unit; false when its caps name no codec the reader knows.
    bool decode_unit(GstSample* sample);

    std::unique_ptr<AccessUnitDecoder> decoder_;  // made for the first unit's codec
    AccessUnitDecoder::Codec decoder_codec_ = AccessUnitDecoder::Codec::H264;
    std::vector<std::uint8_t> decoder_codec_data_;
    GstCaps* decoder_caps_ = nullptr;  // the caps last seen (a reference), to notice a change

    // Pictures made on the decoding thread, waiting for read(): at most kWaiting, the oldest
    // dropped first, so the decoder never waits for the reader.
    static constexpr size_t kWaiting = 3;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Frame> waiting_;
    bool unsupported_format_ = false;
};

}  // namespace kavrel

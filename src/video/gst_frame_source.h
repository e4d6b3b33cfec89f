// Frames from a GStreamer pipeline, taken from its appsink on the decoding thread and read in
// short slices, so a read gives up when the camera goes silent and a stop is noticed within
// 100 ms. Reads any video GStreamer decodes: H.264/H.265 access units are decoded here with
// libavcodec, anything else (JPEG, MPEG-4 Part 2, ...) by GStreamer. RTP comes over TCP; a
// camera that refuses that is read again over UDP at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "video/access_unit_decoder.h"
#include "video/capture_source.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstSample GstSample;
typedef struct _GstCaps GstCaps;
typedef struct _GstPad GstPad;

namespace kavrel {

class GstSoundBranch;

class GstFrameSource : public FrameSource {
public:
    GstFrameSource(const std::string& rtsp_url, const CaptureSettings& settings,
                   RtpTransport transport = RtpTransport::Tcp);
    ~GstFrameSource() override;
    GstFrameSource(const GstFrameSource&) = delete;
    GstFrameSource& operator=(const GstFrameSource&) = delete;

    bool read(Frame& frame, std::string& error, const std::atomic<bool>& running) override;

    // Called by appsink on GStreamer's streaming thread for every picture or access unit.
    void take_sample_from_sink();
    // Called by decodebin for each stream it exposes: the first video goes to the sink.
    void link_decoded_pad(GstPad* pad);

    RtpTransport transport() const { return transport_; }

private:
    void start_pipeline();
    void stop_pipeline();
    // The first error or end-of-stream on the bus, if any, with its kind in problem_.
    bool bus_reports_end(std::string& error);
    // After the camera refused RTP over TCP: the same address again over UDP.
    bool switch_to_udp();

    const std::string url_;
    const CaptureSettings settings_;
    RtpTransport transport_;
    std::atomic<bool> stream_exposed_{false};  // decodebin found the camera's video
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
    // The camera's sound beside the picture, when the settings ask for it.
    std::unique_ptr<GstSoundBranch> sound_;
};

}  // namespace kavrel

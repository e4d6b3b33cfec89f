// gst-launch descriptions of the media pipelines. Each names its appsrc "src" (the pacer feeds
// it; caps are set when the media is configured) and its payloader "pay0" (the RTSP server's
// convention for the first stream).
#pragma once

#include <string>

namespace camsim {

// Raw I420 frames -> x264 tuned for latency -> RTP.
std::string live_pipeline(int keyint, int bitrate_kbps);

// Pre-encoded access units -> parser -> RTP.
std::string clip_pipeline();

// Raw I420 frames -> x264 at a steady bit rate -> Annex-B access units in appsink "sink".
std::string clip_encoder_pipeline(int keyint, int bitrate_kbps);

inline constexpr int kBitrateKbps = 4000;

}  // namespace camsim

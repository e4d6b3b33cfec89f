#include "pipelines.h"

namespace camsim {
namespace {

// Unstamped: frames get the running time as they leave it (frame_stamps.h); the pacer decides when.
constexpr const char* kLiveAppsrc = "appsrc name=src is-live=true format=time block=false max-bytes=0 min-latency=0";

// x264 repeats SPS/PPS in every key frame by itself, so a client joining a shared stream can
// start at the next one. The payloader must not insert them as well: it would put a copy before
// each slice of a multi-slice key frame, which clients take for the start of a new frame.
constexpr const char* kPayloader = "rtph264pay name=pay0 pt=96";

// No scene-cut key frames: key frames come exactly every `keyint` frames.
std::string x264_common(int keyint, int bitrate_kbps) {
    return "bframes=0 key-int-max=" + std::to_string(keyint) + " bitrate=" + std::to_string(bitrate_kbps) +
           " option-string=scenecut=0";
}

}  // namespace

std::string live_pipeline(int keyint, int bitrate_kbps) {
    return std::string("( ") + kLiveAppsrc + " ! x264enc tune=zerolatency speed-preset=ultrafast " +
           x264_common(keyint, bitrate_kbps) + " ! video/x-h264,stream-format=byte-stream,alignment=au ! " +
           kPayloader + " )";
}

std::string clip_pipeline() {
    return std::string("( ") + kLiveAppsrc + " ! h264parse ! " + kPayloader + " )";
}

std::string clip_encoder_pipeline(int keyint, int bitrate_kbps) {
    return "appsrc name=src format=time block=false max-bytes=0 ! x264enc speed-preset=veryfast " +
           x264_common(keyint, bitrate_kbps) +
           " ! video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=sink sync=false";
}

}  // namespace camsim

// Where VideoStream's frames come from: an RTSP address opened with low-latency settings
// and finite time-outs, read one frame at a time.
//
// The default reader is a client of our own (RtspFrameSource): RTP interleaved on the RTSP
// connection, received, put together and decoded with libavcodec on the reader's one thread,
// each access unit decoded as its last packet arrives. A camera it cannot read goes to the
// GStreamer reader, which drives a pipeline (rtspsrc latency=0 ... appsink) itself: about
// 30 ms from camera to frame on loopback, against about 100 ms for OpenCV's FFmpeg backend,
// whose decoder adds a frame of delay per thread. OpenCV's own GStreamer backend runs the same
// pipeline but its read waits without limit when a connection dies without closing (a pulled
// cable) and cannot be cut short; both our readers have a read time-out and a stop that takes
// effect within 100 ms. OpenCV's FFmpeg capture remains for machines without GStreamer, and
// for comparison in benchmarks.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "video/frame.h"
#include "video/shown_size.h"

namespace kavrel {
class SoundFeed;
}
#include "video/stream_problem.h"

namespace kavrel {

enum class CaptureBackend { Own, GStreamer, FFmpeg };

struct CaptureSettings {
#ifdef _WIN32
    CaptureBackend backend = CaptureBackend::GStreamer;
#else
    CaptureBackend backend = CaptureBackend::Own;
#endif
    // Until the first frame: connecting, signing in, waiting for a key frame.
    std::chrono::milliseconds open_timeout{6000};
    // Between two frames, before the reader gives up on the connection and reconnects.
    std::chrono::milliseconds read_timeout{4000};
    // GStreamer only: convert to BGR in GStreamer (true) or keep the decoder's I420 and let
    // OpenCV convert only what is needed.
    bool convert_in_gstreamer = false;
    // GStreamer only: decode in GStreamer (decodebin) rather than with libavcodec directly on
    // GStreamer's streaming thread (the default, which copies no picture).
    bool decode_in_gstreamer = false;
    // Both RTSP readers: each I420 picture is also scaled to the live picture's size on
    // screen by the thread that decoded it (0x0: not at all).
    int screen_width = Frame::kScreenWidth;
    int screen_height = Frame::kScreenHeight;
    // When set, the size shown now, which replaces the two above from the next picture on
    // (the display changes it, e.g. for the full-screen view; copies of the settings share it).
    std::shared_ptr<const ShownSize> shown_size;
    // When set, the readers also take the camera's audio track and tell this of it
    // (sound/sound_feed.h); unset, they read the picture alone.
    std::shared_ptr<SoundFeed> sound;
};

// Defaults, overridable for benchmarks through KAVREL_CAPTURE_BACKEND=own|gstreamer|ffmpeg and
// KAVREL_CAPTURE_CONVERT=gstreamer|opencv and KAVREL_CAPTURE_DECODER=gstreamer|libavcodec (the
// last two choose the GStreamer reader).
CaptureSettings capture_settings_from_environment();

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Waits for the next picture (any size). False when the stream failed, ended, timed out
    // or `running` went false; `error` then says why.
    virtual bool read(Frame& frame, std::string& error, const std::atomic<bool>& running) = 0;
    // The kind of the last failure that read() reported, for the operator.
    virtual StreamProblem problem() const { return problem_; }

protected:
    StreamProblem problem_ = StreamProblem::Other;
};

// How RTP comes from the camera: interleaved on the RTSP connection (TCP), or in UDP datagrams
// for a camera that refuses the former.
enum class RtpTransport { Tcp, Udp };

// Gives an I420 frame its copy at the settings' screen size (none when that is 0x0). Readers
// call it on the thread that decoded the picture, while the picture is still in that core's cache.
void add_screen_copy(Frame& frame, const CaptureSettings& settings);

// Starts opening the address; reads report whether it worked (and problem() why not). Throws std::runtime_error when
// the reader cannot even be set up (a missing GStreamer element, say).
std::unique_ptr<FrameSource> open_frame_source(const std::string& rtsp_url, const CaptureSettings& settings);

// Where the GStreamer reader's decodebin stops: H.264/H.265 access units (decoded by the reader)
// or decoded pictures in memory (any other video GStreamer can decode).
extern const char* const kDecodedCaps;

// The pipeline the GStreamer reader runs (the address is set on rtspsrc as a property, never
// pasted into this text).
std::string gstreamer_pipeline_description(const CaptureSettings& settings);

}  // namespace kavrel

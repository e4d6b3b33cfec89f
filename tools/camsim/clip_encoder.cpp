/*
 * Renders a scripted camera movement frame by frame, runs the pictures through a GStreamer
 * encoding pipeline and hands the encoded frames to a clip writer. One thread does both ends: it
 * tops up the source's short queue, then waits briefly for an encoded sample, until the sink
 * reports the end of the stream. Timestamps tie the two ends together, since a frame's number is
 * worked out from the time stamped on it before encoding. The clip is finished only when as many
 * frames came out as were asked for.
 */
#include "clip_encoder.h"

#include "pipelines.h"
#include "ptz_model.h"
#include "scene.h"
#include "view_renderer.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace camsim {
namespace {

// Raw pictures are large, so only a few may wait in the source; the rest are rendered as the
// encoder takes them.
constexpr guint64 kMaxQueuedFrames = 4;
// Also paces the main loop, which would otherwise spin while the encoder is busy.
constexpr GstClockTime kPullWait = 10 * GST_MSECOND;

// One period over the clip's length, so the picture does not jump when the clip loops.
PtzPosition scripted_position(uint32_t frame, uint32_t frames) {
    // Frame 0 gives 0, 0, 0; a quarter of the way the values are 0.6, 0 and 0.15, halfway 0, 0 and
    // 0.3. `frames` must not be zero.
    const double phase = 2.0 * std::numbers::pi * frame / frames;
    return {0.6 * std::sin(phase), 0.3 * std::sin(2.0 * phase), 0.15 * (1.0 - std::cos(phase))};
}

// Owns the pipeline so that every early return of encode_clip shuts it down. GStreamer wants an
// element in the NULL state before its last reference goes. Do not copy it: each copy would
// release the same reference.
struct PipelineRef {
    GstElement* pipeline = nullptr;
    ~PipelineRef() {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
};

// Does not wait: it takes an error already on the bus, dropping other messages in front of it. An
// empty result means no error, which is why an error with empty text is given a substitute.
std::string bus_error(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!msg) return {};
    GError* err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    std::string text = err ? err->message : "unknown pipeline error";
    if (err) g_error_free(err);
    gst_message_unref(msg);
    return text.empty() ? "pipeline error" : text;
}

// Returns a new buffer that belongs to the caller. Plane offsets and strides come from the same
// video info as the caps, so the renderer writes just where the encoder reads, row padding
// included.
GstBuffer* render_frame(ViewRenderer& renderer, const GstVideoInfo& info, uint32_t n, uint32_t total) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    I420View view{map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0),
                  map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 1),
                  map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 2),
                  static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)),
                  static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 1)),
                  static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 2)),
                  renderer.width(),
                  renderer.height()};
    renderer.render(scripted_position(n, total), n, view);
    gst_buffer_unmap(buffer, &map);
    const int fps = GST_VIDEO_INFO_FPS_N(&info);
    // Computed from the frame number and not by adding durations, so rounding does not pile up: at
    // 30 fps frame 3 is at 100000000 ns, while three durations make 99999999.
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale_int(n, GST_SECOND, fps);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(GST_SECOND, 1, fps);
    return buffer;
}

// `first_pts` is the timestamp of frame 0 as the encoder gives it back: x264enc moves every
// timestamp by a constant (1000 hours) so that DTS never goes negative.
AccessUnit to_access_unit(GstSample* sample, int fps, GstClockTime first_pts) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    AccessUnit unit;
    // No B-frames: output order is input order, and the timestamp gives the frame back.
    const GstClockTime half_frame = gst_util_uint64_scale_int(GST_SECOND, 1, 2 * fps);
    const GstClockTime since_first = GST_BUFFER_PTS(buffer) - first_pts;
    // Half a frame is added because timestamps were rounded down. At 30 fps frame 2 is at 66666666
    // ns, which alone would scale to 1.99 and be cut to 1.
    unit.frame_number = static_cast<uint32_t>(gst_util_uint64_scale(since_first + half_frame, fps, GST_SECOND));
    unit.key_frame = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        unit.bytes.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
    }
    return unit;
}

}  // namespace

// Returns false with a reason in `error`, which may be null. Seconds and frame rate must be
// positive, as the end of the stream is signalled only after a last frame has been pushed.
bool encode_clip(const std::string& path, const ClipInfo& info, int seconds, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const uint32_t total = static_cast<uint32_t>(seconds) * static_cast<uint32_t>(info.fps);
    // The limit grows with the clip: 10 seconds of video may take 220 seconds to encode.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120 + 10 * seconds);

    GError* parse_error = nullptr;
    PipelineRef p{gst_parse_launch(clip_encoder_pipeline(info.keyint, kBitrateKbps).c_str(), &parse_error)};
    if (!p.pipeline) {
        std::string why = parse_error ? parse_error->message : "cannot build the encoder";
        if (parse_error) g_error_free(parse_error);
        return fail(why);
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(p.pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(p.pipeline), "sink");
    gst_object_unref(src);  // the pipeline keeps both alive
    gst_object_unref(sink);

    GstVideoInfo vinfo;
    gst_video_info_set_format(&vinfo, GST_VIDEO_FORMAT_I420, info.width, info.height);
    // Setting the format resets the whole structure, so the rate and colorimetry must come after
    // it and before the caps are made. render_frame relies on the denominator being 1.
    GST_VIDEO_INFO_FPS_N(&vinfo) = info.fps;
    GST_VIDEO_INFO_FPS_D(&vinfo) = 1;
    gst_video_colorimetry_from_string(&GST_VIDEO_INFO_COLORIMETRY(&vinfo), GST_VIDEO_COLORIMETRY_BT601);
    GstCaps* caps = gst_video_info_to_caps(&vinfo);
    gst_app_src_set_caps(GST_APP_SRC(src), caps);
    gst_caps_unref(caps);

    if (gst_element_set_state(p.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return fail("cannot start the encoder: " + bus_error(p.pipeline));

    const Scene scene = Scene::for_view(info.width, info.height);
    ViewRenderer renderer(scene, info.width, info.height, info.fps);
    ClipWriter writer(path, info);
    if (!writer.ok()) return fail("cannot create " + path + ".partial");

    uint32_t pushed = 0;
    uint32_t written = 0;
    GstClockTime first_pts = 0;
    // True only once the end has arrived and the queued samples have been taken, so no encoded
    // frame is left behind.
    while (!gst_app_sink_is_eos(GST_APP_SINK(sink))) {
        if (std::chrono::steady_clock::now() > deadline) return fail("encoding the clip took too long");
        if (const std::string why = bus_error(p.pipeline); !why.empty()) return fail("encoder: " + why);
        while (pushed < total && gst_app_src_get_current_level_buffers(GST_APP_SRC(src)) < kMaxQueuedFrames) {
            // The source takes over the buffer, so it is not released here.
            gst_app_src_push_buffer(GST_APP_SRC(src), render_frame(renderer, vinfo, pushed, total));
            // Sent once, right after the last frame; it makes the encoder give out the frames it
            // still holds.
            if (++pushed == total) gst_app_src_end_of_stream(GST_APP_SRC(src));
        }
        // No sample within the wait is normal: the loop goes round again, past the deadline and
        // error checks.
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPullWait)) {
            if (written == 0) first_pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
            writer.append(to_access_unit(sample, info.fps, first_pts));
            gst_sample_unref(sample);
            ++written;
        }
    }
    // Checked before finish, so a clip with missing frames is reported and not completed.
    if (written != total)
        return fail("the encoder gave " + std::to_string(written) + " frames for " + std::to_string(total));
    std::string why;
    if (!writer.finish(&why)) return fail(why);
    return true;
}

}  // namespace camsim

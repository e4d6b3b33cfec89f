/*
 * Renders each live video frame into a fresh I420 buffer and labels it with its number. The
 * constructor settles one GstVideoInfo, from which both the caps and the plane layout of the
 * buffers come, so the two cannot disagree. next_frame() draws the scene at the camera's present
 * position, then paints the scene events over it. start_key_frame() works on the pipeline instead,
 * through the pads behind the appsrc.
 */
#include "live_frames.h"

#include <gst/video/video-event.h>

namespace camsim {

LiveFrames::LiveFrames(const PtzModel& ptz, ViewRenderer& renderer, int fps) : ptz_(ptz), renderer_(renderer) {
    gst_video_info_set_format(&info_, GST_VIDEO_FORMAT_I420, renderer.width(), renderer.height());
    GST_VIDEO_INFO_FPS_N(&info_) = fps;
    GST_VIDEO_INFO_FPS_D(&info_) = 1;
    // The renderer writes BT.601 video range; say so rather than let the size pick BT.709.
    gst_video_colorimetry_from_string(&GST_VIDEO_INFO_COLORIMETRY(&info_), GST_VIDEO_COLORIMETRY_BT601);
}

GstCaps* LiveFrames::caps() const { return gst_video_info_to_caps(&info_); }

GstBuffer* LiveFrames::next_frame() {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info_), nullptr);
    GstMapInfo map;
    // A buffer that cannot be mapped is dropped before a number is taken, so the numbering keeps
    // no gap; the caller must accept null.
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    I420View view;
    view.y = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info_, 0);
    view.u = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info_, 1);
    view.v = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info_, 2);
    view.y_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info_, 0);
    view.u_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info_, 1);
    view.v_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info_, 2);
    view.width = renderer_.width();
    view.height = renderer_.height();
    const uint32_t number = next_number_++;
    renderer_.render(ptz_.position(), ptz_.lens(), number, view);
    if (events_) events_->paint(number, view);
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_OFFSET(buffer) = number;
    // One frame's length in nanoseconds: at 25 fps, 1000000000 * 1 / 25 = 40000000.
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(GST_SECOND, GST_VIDEO_INFO_FPS_D(&info_),
                                                            GST_VIDEO_INFO_FPS_N(&info_));
    return buffer;
}

}  // namespace camsim

namespace camsim {

// Asks the encoder right after the appsrc, the way a receiver asks: its next frame becomes an
// IDR with SPS/PPS.
void LiveFrames::start_key_frame(GstElement* appsrc) {
    // Each lookup gives a reference or null, and a null passes down the chain, so an unlinked
    // appsrc sends no event; what was obtained is released below.
    GstPad* src = gst_element_get_static_pad(appsrc, "src");
    GstPad* encoder_sink = src ? gst_pad_get_peer(src) : nullptr;
    GstElement* encoder = encoder_sink ? gst_pad_get_parent_element(encoder_sink) : nullptr;
    GstPad* encoder_src = encoder ? gst_element_get_static_pad(encoder, "src") : nullptr;
    if (encoder_src)
        gst_pad_send_event(encoder_src, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    if (encoder_src) gst_object_unref(encoder_src);
    if (encoder) gst_object_unref(encoder);
    if (encoder_sink) gst_object_unref(encoder_sink);
    if (src) gst_object_unref(src);
}

}  // namespace camsim

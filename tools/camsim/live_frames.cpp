#include "live_frames.h"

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
    renderer_.render(ptz_.position(), number, view);
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_OFFSET(buffer) = number;
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(GST_SECOND, GST_VIDEO_INFO_FPS_D(&info_),
                                                            GST_VIDEO_INFO_FPS_N(&info_));
    return buffer;
}

}  // namespace camsim

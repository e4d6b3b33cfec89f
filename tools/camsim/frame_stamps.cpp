/*
 * Stamps buffers from a probe on the appsrc's source pad, using clock time minus base time as each
 * one passes. Without a clock a buffer goes through unchanged.
 */
#include "frame_stamps.h"

namespace camsim {
namespace {

GstPadProbeReturn stamp_running_time(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    GstElement* element = GST_PAD_PARENT(pad);
    GstClock* clock = element ? gst_element_get_clock(element) : nullptr;
    if (!clock) return GST_PAD_PROBE_OK;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base_time = gst_element_get_base_time(element);
    // The times are unsigned, so a clock still behind the base time would otherwise wrap round to
    // a huge stamp.
    const GstClockTime running_time = now > base_time ? now - base_time : 0;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_BUFFER_PTS(buffer) = running_time;
    GST_BUFFER_DTS(buffer) = running_time;
    // Making the buffer writable may have replaced it with a copy and given up the old one, so the
    // probe has to pass on the new pointer.
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

}  // namespace

void stamp_frames_when_taken(GstElement* appsrc) {
    GstPad* pad = gst_element_get_static_pad(appsrc, "src");
    if (!pad) return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stamp_running_time, nullptr, nullptr);
    gst_object_unref(pad);
}

}  // namespace camsim

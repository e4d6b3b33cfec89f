// The live pipeline's timestamps: a frame is stamped with the running time at which the pipeline
// takes it, even when it was pushed while the pipeline was on its way to PLAYING. There, every
// element already has the clock but not yet the base time; a frame stamped then with the clock's
// absolute time (hours since boot) makes the server's syncing sink wait that long, and the shared
// stream never moves again.
#include "frame_stamps.h"
#include "pipelines.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int kW = 64, kH = 64, kFps = 25;

GstBuffer* grey_i420_frame() {
    const gsize size = kW * kH * 3 / 2;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        std::memset(map.data, 128, map.size);
        gst_buffer_unmap(buffer, &map);
    }
    GST_BUFFER_DURATION(buffer) = GST_SECOND / kFps;
    return buffer;
}

TEST(FrameStamps, AFramePushedBeforeTheBaseTimeIsSetIsNotStampedInTheFuture) {
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstElement* media = gst_parse_launch(camsim::live_pipeline(10, 500).c_str(), &error);
    ASSERT_NE(media, nullptr) << (error ? error->message : "");
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), media, sink, nullptr);
    GstElement* payloader = gst_bin_get_by_name(GST_BIN(media), "pay0");
    GstElement* appsrc = gst_bin_get_by_name(GST_BIN(media), "src");
    ASSERT_TRUE(payloader && appsrc);
    ASSERT_TRUE(gst_element_link(payloader, sink));
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, kW,
                                        "height", G_TYPE_INT, kH, "framerate", GST_TYPE_FRACTION, kFps, 1, nullptr);
    g_object_set(appsrc, "caps", caps, nullptr);
    gst_caps_unref(caps);
    camsim::stamp_frames_when_taken(appsrc);

    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    // The first step of PAUSED -> PLAYING: the clock reaches every element, the base time not yet.
    GstClock* clock = gst_system_clock_obtain();
    ASSERT_TRUE(gst_element_set_clock(pipeline, clock));
    ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(appsrc), grey_i420_frame()), GST_FLOW_OK);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    ASSERT_NE(sample, nullptr) << "the frame never came out";
    const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(pipeline);
    const GstClockTime stamped = gst_segment_to_running_time(gst_sample_get_segment(sample), GST_FORMAT_TIME,
                                                             GST_BUFFER_PTS(gst_sample_get_buffer(sample)));
    ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(stamped));
    EXPECT_LE(stamped, now) << "stamped " << GST_TIME_AS_MSECONDS(stamped) << " ms, running time now "
                            << GST_TIME_AS_MSECONDS(now) << " ms";

    gst_sample_unref(sample);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(clock);
    gst_object_unref(appsrc);
    gst_object_unref(payloader);
    gst_object_unref(pipeline);
}

}  // namespace

// Cameras our own RTSP reader hands to GStreamer's reader, served by GStreamer's RTSP server in
// this process (loopback 127.0.18.x): other video than H.264/H.265, and cameras that refuse RTP
// over TCP.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "camera/gst_frame_source.h"
#include "camera/rtsp_frame_source.h"
#include "camera/video_stream.h"
#include "gst_rtsp_test_server.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::CaptureBackend;
using kavrel::CaptureSettings;
using kavrel::RtpTransport;
using kavrel::testing::GstRtspTestServer;

struct ServedCamera {
    const char* name;
    const char* address;
    GstRtspTestServer::Codec codec;
    GstRtspTestServer::Transports transports;
    RtpTransport expected_transport;
};

class GStreamerServedCamera : public testing::TestWithParam<ServedCamera> {};

std::optional<kavrel::Frame> wait_for_frame(kavrel::VideoStream& stream, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto frame = stream.get_frame()) return frame;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// The test picture (a ball on black) has both dark and bright parts; a decoding gone wrong
// gives a flat or empty frame.
void expect_a_real_picture(const kavrel::Frame& frame) {
    const cv::Mat& bgr = frame.bgr();
    EXPECT_EQ(bgr.cols, 1920);
    EXPECT_EQ(bgr.rows, 1080);
    EXPECT_EQ(bgr.type(), CV_8UC3);
    double low = 0, high = 0;
    cv::minMaxLoc(bgr.reshape(1), &low, &high);
    EXPECT_LT(low, 40);
    EXPECT_GT(high, 200);
}

TEST_P(GStreamerServedCamera, GivesFullSizeFramesThroughEitherReader) {
    const ServedCamera& camera = GetParam();
    GstRtspTestServer server({.address = camera.address, .codec = camera.codec, .transports = camera.transports});
    ASSERT_TRUE(server.start()) << server.error();
    CaptureSettings settings;
    settings.open_timeout = 10s;  // a sanitizer build decodes slowly

    // Our own reader sees what it cannot read and hands the camera on, over the right transport.
    {
        kavrel::RtspFrameSource own(server.url(), settings);
        const std::atomic<bool> running{true};
        kavrel::Frame frame;
        std::string error;
        ASSERT_TRUE(own.read(frame, error, running)) << error;
        EXPECT_TRUE(own.reads_through_gstreamer());
        EXPECT_EQ(own.transport(), camera.expected_transport);
        EXPECT_EQ(frame.source_width(), 640);
        EXPECT_TRUE(frame.has_screen_copy());
    }
    // The GStreamer reader alone (as on Windows) finds its way too.
    {
        kavrel::GstFrameSource gstreamer(server.url(), settings);
        const std::atomic<bool> running{true};
        kavrel::Frame frame;
        std::string error;
        ASSERT_TRUE(gstreamer.read(frame, error, running)) << error;
        EXPECT_EQ(gstreamer.transport(), camera.expected_transport);
    }
    // And the live view gets its frames, pictures and all.
    for (const CaptureBackend backend : {CaptureBackend::Own, CaptureBackend::GStreamer}) {
        settings.backend = backend;
        kavrel::VideoStream stream(server.url(), settings);
        auto frame = wait_for_frame(stream, 20s);
        ASSERT_TRUE(frame.has_value()) << "backend " << static_cast<int>(backend);
        expect_a_real_picture(*frame);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(wait_for_frame(stream, 5s).has_value());
        EXPECT_EQ(stream.problem(), kavrel::StreamProblem::None);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, GStreamerServedCamera,
    testing::Values(ServedCamera{"Mjpeg", "127.0.18.1", GstRtspTestServer::Codec::Mjpeg,
                                 GstRtspTestServer::Transports::Any, RtpTransport::Tcp},
                    ServedCamera{"H264OverUdpOnly", "127.0.18.3", GstRtspTestServer::Codec::H264,
                                 GstRtspTestServer::Transports::UdpOnly, RtpTransport::Udp},
                    ServedCamera{"MjpegOverUdpOnly", "127.0.18.4", GstRtspTestServer::Codec::Mjpeg,
                                 GstRtspTestServer::Transports::UdpOnly, RtpTransport::Udp}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GStreamerServedCamera, AUdpOnlyCameraIsToldOnTheConsoleOnceOverManyOpens) {
    GstRtspTestServer server({.address = "127.0.18.5",
                              .codec = GstRtspTestServer::Codec::H264,
                              .transports = GstRtspTestServer::Transports::UdpOnly});
    ASSERT_TRUE(server.start()) << server.error();
    CaptureSettings settings;
    settings.open_timeout = 10s;
    std::string console;
    {
        kavrel::testing::StdoutCapture capture;
        for (int i = 0; i < 3; ++i) {
            for (const CaptureBackend backend : {CaptureBackend::Own, CaptureBackend::GStreamer}) {
                settings.backend = backend;
                auto source = kavrel::open_frame_source(server.url(), settings);
                const std::atomic<bool> running{true};
                kavrel::Frame frame;
                std::string error;
                ASSERT_TRUE(source->read(frame, error, running)) << error;
            }
        }
        console = capture.text();
    }
    std::size_t told = 0;
    for (std::size_t at = 0; (at = console.find("UDP", at)) != std::string::npos; ++at) ++told;
    // One line for each reader's way of finding out, at most; never one per open.
    EXPECT_LE(told, 2u) << console;
}

}  // namespace

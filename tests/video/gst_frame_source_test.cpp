// Cameras our own RTSP reader hands to GStreamer's reader, served by GStreamer's RTSP server in
// this process (loopback 127.0.18.x): other video than H.264/H.265, and cameras that refuse RTP
// over TCP.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <opencv2/core.hpp>

#include "video/gst_frame_source.h"
#include "video/rtsp_frame_source.h"
#include "video/video_stream.h"
#include "gst_rtsp_test_server.h"
#include "loopback_listener.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::CaptureBackend;
using kavrel::CaptureSettings;
using kavrel::RtpTransport;
using kavrel::testing::GstRtspTestServer;

// One row of the table below. gtest appends `name` to the test's name, so it must be unique among
// the rows and hold only letters, digits and underscores. Each row has its own loopback address,
// so no two rows' servers compete for one.
struct ServedCamera {
    const char* name;
    const char* address;
    GstRtspTestServer::Codec codec;
    GstRtspTestServer::Transports transports;
    RtpTransport expected_transport;
};

// Has no state; it only carries the parameter. The plain TEST cases below use the same suite name
// without this class. The two do not clash in gtest because the parameterised cases run under the
// "Cameras/" prefix.
class GStreamerServedCamera : public testing::TestWithParam<ServedCamera> {};

// Asks the stream every 10 ms until it gives a frame or the steady clock passes the deadline, and
// then returns empty. The deadline is checked before the first try, so a timeout of zero never
// asks the stream at all.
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
    // bgr() is expected at 1920x1080 whatever the camera sends; the sources here are 640 wide,
    // which source_width() reports separately.
    const cv::Mat& bgr = frame.bgr();
    EXPECT_EQ(bgr.cols, 1920);
    EXPECT_EQ(bgr.rows, 1080);
    EXPECT_EQ(bgr.type(), CV_8UC3);
    double low = 0, high = 0;
    // reshape(1) views the same bytes as a single channel, 5760 values across, without a copy. low
    // and high are then the extremes over blue, green and red together.
    cv::minMaxLoc(bgr.reshape(1), &low, &high);
    // The bounds stay away from 0 and 255 to leave room for coding loss. An all-black frame passes
    // this line and fails the next; a flat grey of 128 fails both.
    EXPECT_LT(low, 40);
    EXPECT_GT(high, 200);
}

TEST_P(GStreamerServedCamera, GivesFullSizeFramesThroughEitherReader) {
    const ServedCamera& camera = GetParam();
    // Declared before the readers so that it is destroyed after them: each reader still has its
    // server while it shuts down.
    GstRtspTestServer server({.address = camera.address, .codec = camera.codec, .transports = camera.transports});
    ASSERT_TRUE(server.start()) << server.error();
    CaptureSettings settings;
    settings.open_timeout = 10s;  // a sanitizer build decodes slowly

    // Our own reader sees what it cannot read and hands the camera on, over the right transport.
    {
        kavrel::RtspFrameSource own(server.url(), settings);
        // The flag read() watches while it waits. It stays true for the whole test, so a read is
        // not cancelled from here.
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
        // Only the reader changes between the rounds; the longer open time-out set above stays in
        // force for both.
        settings.backend = backend;
        kavrel::VideoStream stream(server.url(), settings);
        // Twice the open time-out, so the wait for the first frame outlasts one open that uses up
        // its full 10 s.
        auto frame = wait_for_frame(stream, 20s);
        ASSERT_TRUE(frame.has_value()) << "backend " << static_cast<int>(backend);
        expect_a_real_picture(*frame);
        // Five more frames show that the stream goes on after its first one. EXPECT lets the loop
        // finish after a miss, so a stalled stream costs up to 25 s here.
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(wait_for_frame(stream, 5s).has_value());
        EXPECT_EQ(stream.problem(), kavrel::StreamProblem::None);
    }
}

// The rows separate the two reasons for handing a camera on. The first differs only in its codec
// and must still end up on TCP, the second has a codec our own reader takes but refuses TCP, and
// the third combines both.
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
        // Starts after the server is up, so the server's own start prints nothing into the count.
        // The text has to be fetched before this block ends and the capture goes away.
        kavrel::testing::StdoutCapture capture;
        // Three rounds with two readers make six opens, each source destroyed before the next is
        // made. A message printed on every open would therefore be counted at least six times,
        // well over the limit of two.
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
    // The condition moves `at` to the next match and the ++at steps past its first letter, so the
    // same match is not found twice. Occurrences are counted, not lines: a line that says UDP
    // twice counts as two.
    for (std::size_t at = 0; (at = console.find("UDP", at)) != std::string::npos; ++at) ++told;
    // One line for each reader's way of finding out, at most; never one per open.
    EXPECT_LE(told, 2u) << console;
}

// MPEG-4 Part 2 as a cheap camera sends it (RTP payload MP4V-ES), recorded once from GStreamer's
// encoder and payloader and played to each client by a small RTSP server of its own (served by
// GStreamer's RTSP server, its pictures never reached a client in our tries).
class Mpeg4Camera {
public:
    // The recording is finished before the thread starts, and nothing writes packets_ or config_
    // after that, so serve() reads them without a lock. If the port cannot be bound, no thread
    // starts and ready() says so.
    explicit Mpeg4Camera(const char* address) : address_(address) {
        record();
        listener_ = kavrel::testing::listen_on_loopback(address, 554);
        if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~Mpeg4Camera() {
        // The order matters: the flag ends the loops within one poll, the join waits for that, and
        // only then is the listener closed. Closed earlier, its descriptor could be reused while
        // the thread still polls it.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    // 50 pictures are recorded, each giving at least one packet, so 20 or fewer means the pipeline
    // broke off. Without a config the session description would be incomplete.
    bool ready() const { return listener_ >= 0 && packets_.size() > 20 && !config_.empty(); }
    std::string url() const { return "rtsp://admin:x@" + address_ + ":554/mpeg4"; }
    std::string recorded() const { return std::to_string(packets_.size()) + " packets, config " + config_; }

private:
    void record() {
        gst_init(nullptr, nullptr);
        GstElement* pipeline = gst_parse_launch(
            "videotestsrc num-buffers=50 pattern=ball ! video/x-raw,format=I420,width=640,height=360,framerate=25/1 ! "
            "avenc_mpeg4 max-bframes=0 gop-size=25 bitrate=2000000 ! rtpmp4vpay pt=96 config-interval=-1 max-ptime=0 ! "
            "appsink name=sink sync=false buffer-list=true",
            nullptr);
        // Leaves the packets and the config empty, which ready() reports as false.
        if (!pipeline) return;
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        // Returns null at the end of the stream or after 10 s without a sample, so a stuck encoder
        // cannot hang the test. Each sample returned is owned here and released at the end of the
        // round.
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
            if (config_.empty())
                if (const char* config =
                        gst_structure_get_string(gst_caps_get_structure(gst_sample_get_caps(sample), 0), "config"))
                    config_ = config;
            // The payloader hands on a picture's packets as one list (max-ptime=0: one picture per
            // packet at most, as a camera sends them, not the test picture's small pictures gathered).
            GstBufferList* list = gst_sample_get_buffer_list(sample);
            // Without a list the sample holds a single buffer, which the loop then takes as its
            // only item.
            const guint count = list ? gst_buffer_list_length(list) : 1;
            for (guint i = 0; i < count; ++i) {
                GstBuffer* buffer = list ? gst_buffer_list_get(list, i) : gst_sample_get_buffer(sample);
                // The bytes are copied out because the buffer belongs to the sample, which is
                // released below.
                std::vector<std::uint8_t> packet(gst_buffer_get_size(buffer));
                gst_buffer_extract(buffer, 0, packet.data(), packet.size());
                packets_.push_back(std::move(packet));
            }
            gst_sample_unref(sample);
        }
        // GStreamer wants a pipeline in the NULL state before its last reference goes. The sink is
        // released separately, since gst_bin_get_by_name returned a reference of its own.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
    }

    // Serves one client at a time: a second one waits in the listen queue until talk() returns.
    // The 50 ms poll keeps the loop looking at stop_ while nobody connects.
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            talk(client);
            ::close(client);
        }
    }

    // Returns the value after "name: " up to the end of its line, or an empty string if the header
    // is not there. The name is matched with its exact capitals: "CSeq: 3" gives "3", "cseq: 3"
    // gives nothing.
    static std::string header(const std::string& request, const std::string& name) {
        const auto at = request.find(name + ": ");
        if (at == std::string::npos) return "";
        const auto start = at + name.size() + 2;
        return request.substr(start, request.find("\r\n", start) - start);
    }

    bool send_all(int client, const std::string& bytes) {
        // MSG_NOSIGNAL turns a client that has hung up into an error return; otherwise SIGPIPE
        // would end the whole test process. A partial send also counts as failure.
        return ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    void talk(int client) {
        std::string received;
        // Kept per connection, so a reader that connects again gets the recording from its first
        // packet.
        std::size_t next_packet = 0;
        bool playing = false;
        while (!stop_) {
            // Playing: one picture's packets every 40 ms, interleaved on channel 0.
            pollfd waiting{client, POLLIN, 0};
            if (::poll(&waiting, 1, playing ? 40 : 50) > 0) {
                char buffer[4096];
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                received.append(buffer, static_cast<std::size_t>(n));
            }
            // One recv may bring half a request or several at once. Every complete head, up to its
            // blank line, is answered, and the rest stays in `received` for the next round.
            for (std::size_t end; (end = received.find("\r\n\r\n")) != std::string::npos;) {
                const std::string request = received.substr(0, end + 4);
                received.erase(0, end + 4);
                const std::string method = request.substr(0, request.find(' '));
                std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + header(request, "CSeq") + "\r\n";
                if (method == "DESCRIBE") {
                    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 " + address_ + "\r\ns=camera\r\nt=0 0\r\n"
                                            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n"
                                            "a=fmtp:96 profile-level-id=1;config=" + config_ +
                                            "\r\na=control:trackID=1\r\n";
                    reply += "Content-Base: " + url() + "/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                             std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
                } else if (method == "SETUP") {
                    reply += "Session: 12345678;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
                } else {
                    // Packets go out only after this loop, so the answer to PLAY is always sent
                    // ahead of the first picture.
                    if (method == "PLAY") playing = true;
                    reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n\r\n";
                }
                if (!send_all(client, reply)) return;
            }
            while (playing && next_packet < packets_.size()) {
                const std::vector<std::uint8_t>& packet = packets_[next_packet++];
                // Interleaved framing: a dollar sign, the channel, then the length in two bytes,
                // high byte first. A packet of 1400 bytes gives 0x05 and 0x78.
                std::string framed = {'$', '\0', static_cast<char>(packet.size() >> 8), static_cast<char>(packet.size() & 0xff)};
                framed.append(reinterpret_cast<const char*>(packet.data()), packet.size());
                if (!send_all(client, framed)) return;
                if (packet.size() > 1 && (packet[1] & 0x80)) break;  // the picture's last packet
            }
        }
    }

    const std::string address_;
    std::vector<std::vector<std::uint8_t>> packets_;
    std::string config_;
    int listener_ = -1;
    // Set by the destructor's thread and read by the serving thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A JPEG's levels span 0-255 (GStreamer's decoder says so in the picture's colorimetry): a flat
// grey shows as the grey its luma is, not stretched as video range would be (188 as 200).
TEST(GStreamerServedCamera, MjpegGreyShowsWithItsOwnLevel) {
    GstRtspTestServer server({.address = "127.0.18.7",
                              .codec = GstRtspTestServer::Codec::Mjpeg,
                              .picture = "pattern=solid-color foreground-color=0xffc8c8c8"});
    ASSERT_TRUE(server.start()) << server.error();
    CaptureSettings settings;
    settings.open_timeout = 10s;
    kavrel::GstFrameSource gstreamer(server.url(), settings);
    const std::atomic<bool> running{true};
    kavrel::Frame frame;
    std::string error;
    ASSERT_TRUE(gstreamer.read(frame, error, running)) << error;
    const kavrel::Frame::I420Planes* planes = frame.i420_planes();
    // Must be an ASSERT: the next line reads through the pointer, which is null for a frame
    // without such planes.
    ASSERT_NE(planes, nullptr);
    // The luma at the middle of the 640x360 picture. Rows are stepped by the stride, which may be
    // larger than the width.
    const int luma = planes->y[180 * planes->y_stride + 320];
    cv::Mat screen(kavrel::Frame::kScreenHeight, kavrel::Frame::kScreenWidth, CV_8UC4);
    frame.display_into_rgb32(screen);
    for (int channel = 0; channel < 3; ++channel) {
        // Looks at the same middle point in the scaled picture. A tolerance of 3 allows for
        // rounding but not for stretching, which would turn 188 into 200, 12 off.
        EXPECT_NEAR(frame.bgr().at<cv::Vec3b>(540, 960)[channel], luma, 3) << "full-size frame, channel " << channel;
        EXPECT_NEAR(screen.at<cv::Vec4b>(290, 420)[channel], luma, 3) << "screen, channel " << channel;
    }
}

TEST(GStreamerServedCamera, Mpeg4Part2GivesFullSizeFrames) {
    Mpeg4Camera camera("127.0.18.6");
    // Checked first so that a failed recording or a port that cannot be bound shows as itself,
    // with the counts, and not as a read that timed out.
    ASSERT_TRUE(camera.ready()) << camera.recorded();
    CaptureSettings settings;
    settings.open_timeout = 10s;
    kavrel::RtspFrameSource own(camera.url(), settings);
    const std::atomic<bool> running{true};
    for (int i = 0; i < 5; ++i) {
        kavrel::Frame frame;
        std::string error;
        ASSERT_TRUE(own.read(frame, error, running)) << error;
        EXPECT_EQ(frame.source_width(), 640);
        if (i == 0) expect_a_real_picture(frame);
    }
    EXPECT_TRUE(own.reads_through_gstreamer());
}

}  // namespace

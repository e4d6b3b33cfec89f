// Our own RTSP reader against the simulated camera and against a scripted server that answers
// what a camera might (loopback 127.0.17.x).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/families.h"
#include "camera/rtsp_frame_source.h"
#include "camsim_process.h"
#include "frame_code.h"
#include "loopback_listener.h"

namespace {

using namespace std::chrono_literals;
using kavrel::CaptureSettings;
using kavrel::RtspFrameSource;
using kavrel::testing::CamsimProcess;

// One connection at a time on 127.0.17.x:554; every request is recorded and answered by
// `answer` (method, whole request) with the bytes to send back ("" closes the connection).
class ScriptedServer {
public:
    using Answer = std::function<std::string(const std::string& method, const std::string& request)>;
    ScriptedServer(const char* address, Answer answer) : answer_(std::move(answer)) {
        listener_ = kavrel::testing::listen_on_loopback(address, 554);
        bound_ = listener_ >= 0;
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    bool bound() const { return bound_; }
    std::vector<std::string> requests() {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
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
    void talk(int client) {
        std::string received;
        while (!stop_) {
            pollfd waiting{client, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            received.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = received.find("\r\n\r\n")) != std::string::npos;) {
                const std::string request = received.substr(0, end + 4);
                received.erase(0, end + 4);
                {
                    const std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                const std::string reply = answer_(request.substr(0, request.find(' ')), request);
                if (reply.empty()) return;
                ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }

    Answer answer_;
    int listener_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

std::string cseq_of(const std::string& request) {
    const auto at = request.find("CSeq: ");
    return request.substr(at + 6, request.find("\r\n", at) - at - 6);
}

std::string ok(const std::string& request, const std::string& headers = "", const std::string& body = "") {
    return "RTSP/1.0 200 OK\r\nCSeq: " + cseq_of(request) + "\r\n" + headers +
           (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
}

const std::string kH264Description =
    "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";

TEST(RtspFrameSource, DigestAuthorizationAsRfc2617Computes) {
    kavrel::rtsp::Challenge challenge;
    challenge.scheme = kavrel::rtsp::Challenge::Scheme::Digest;
    challenge.realm = "testrealm@host.com";
    challenge.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    challenge.opaque = "5ccc069c403ebaf9f0171e9517f40e41";
    challenge.qop_auth = true;
    const std::string header = kavrel::digest_authorization(challenge, "Mufasa", "Circle Of Life", "GET",
                                                            "/dir/index.html", 1, "0a4f113b");
    EXPECT_NE(header.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << header;
    EXPECT_NE(header.find("nc=00000001"), std::string::npos) << header;
    EXPECT_NE(header.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos) << header;
}

TEST(RtspFrameSource, ReadsTheCamerasPicturesInOrderAndRefusesAWrongPasswordAtOnce) {
    CamsimProcess camera({.address = "127.0.17.1", .family = "ICSEE/XMeye", .password = "s3cr@t/:x", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    const std::atomic<bool> running{true};
    {
        RtspFrameSource source(*kavrel::generate_rtsp_url("ICSEE/XMeye", "127.0.17.1", "s3cr@t/:x"), CaptureSettings{});
        std::optional<std::uint32_t> previous;
        for (int i = 0; i < 20; ++i) {
            kavrel::Frame frame;
            std::string error;
            ASSERT_TRUE(source.read(frame, error, running)) << error;
            EXPECT_EQ(frame.source_width(), 640);
            EXPECT_TRUE(frame.has_screen_copy());
            const cv::Mat& bgr = frame.bgr();
            const auto number = camsim::decode_frame_number(bgr.data, bgr.cols, bgr.rows, bgr.step, bgr.channels());
            ASSERT_TRUE(number.has_value());
            if (previous) {
                EXPECT_EQ(*number, *previous + 1);
            }
            previous = number;
        }
        EXPECT_FALSE(source.reads_through_gstreamer());
    }
    RtspFrameSource wrong(*kavrel::generate_rtsp_url("ICSEE/XMeye", "127.0.17.1", "wrong"), CaptureSettings{});
    kavrel::Frame frame;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wrong.read(frame, error, running));
    EXPECT_EQ(error, "kamera nie przyjęła hasła");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "not the open time-out";
}

TEST(RtspFrameSource, KeepsTheSessionAliveWithinItsTimeOut) {
    ScriptedServer server("127.0.17.2", [](const std::string& method, const std::string& request) {
        if (method == "OPTIONS") return ok(request, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER, TEARDOWN\r\n");
        if (method == "DESCRIBE")
            return ok(request, "Content-Base: rtsp://127.0.17.2:554/11/\r\nContent-Type: application/sdp\r\n",
                      kH264Description);
        if (method == "SETUP")
            return ok(request, "Session: 4711;timeout=2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
        return ok(request);  // PLAY, GET_PARAMETER: no pictures ever come
    });
    ASSERT_TRUE(server.bound());
    CaptureSettings settings;
    settings.open_timeout = 3500ms;
    RtspFrameSource source("rtsp://admin:x@127.0.17.2:554/11", settings);
    const std::atomic<bool> running{true};
    kavrel::Frame frame;
    std::string error;
    EXPECT_FALSE(source.read(frame, error, running));
    EXPECT_EQ(error, "nie można otworzyć strumienia");
    const auto requests = server.requests();
    std::vector<std::string> methods;
    for (const auto& r : requests) methods.push_back(r.substr(0, r.find(' ')));
    ASSERT_GE(methods.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 4),
              (std::vector<std::string>{"OPTIONS", "DESCRIBE", "SETUP", "PLAY"}));
    EXPECT_EQ(requests[2].substr(0, requests[2].find("\r\n")), "SETUP rtsp://127.0.17.2:554/11/trackID=1 RTSP/1.0");
    EXPECT_NE(requests[2].find("Transport: RTP/AVP/TCP;unicast;interleaved=0-1"), std::string::npos);
    // Every second (half the session's time-out) a keep-alive in the session.
    EXPECT_EQ(methods[4], "GET_PARAMETER");
    EXPECT_NE(requests[4].find("Session: 4711\r\n"), std::string::npos);
    EXPECT_EQ(requests.back().find("Authorization"), std::string::npos) << "no password unless asked";
}

TEST(RtspFrameSource, ACameraItCannotReadGoesToTheGStreamerReader) {
    // A stream of JPEG pictures: a track this reader does not take.
    ScriptedServer server("127.0.17.3", [](const std::string& method, const std::string& request) {
        if (method == "DESCRIBE")
            return ok(request, "Content-Type: application/sdp\r\n",
                      "v=0\r\nm=video 0 RTP/AVP 26\r\na=control:trackID=1\r\n");
        if (method == "OPTIONS") return ok(request, "Public: OPTIONS, DESCRIBE, SETUP, PLAY\r\n");
        return std::string();
    });
    ASSERT_TRUE(server.bound());
    CaptureSettings settings;
    settings.open_timeout = 2000ms;
    RtspFrameSource source("rtsp://admin:x@127.0.17.3:554/11", settings);
    const std::atomic<bool> running{true};
    kavrel::Frame frame;
    std::string error;
    EXPECT_FALSE(source.read(frame, error, running));
    EXPECT_TRUE(source.reads_through_gstreamer());
    EXPECT_FALSE(error.empty());
    std::size_t describes = 0;
    for (const auto& r : server.requests()) describes += r.rfind("DESCRIBE", 0) == 0;
    EXPECT_GE(describes, 2u) << "GStreamer's reader asked the camera too";
}

}  // namespace

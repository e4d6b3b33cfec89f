// GStreamer's RTSP server inside the test's process, on a loopback address and a thread of its
// own: a test picture (640x360, 25 fps; a moving ball unless asked otherwise) in the codec, and over the transports, that a test
// asks for. For cameras the simulated camera does not imitate.
#pragma once

#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GstRTSPServer GstRTSPServer;

namespace kavrel::testing {

class GstRtspTestServer {
public:
    // No MPEG-4 Part 2: served this way, its pictures never reached a client (the MPEG-4 test
    // plays recorded packets instead).
    enum class Codec { H264, Mjpeg };
    enum class Transports { Any, UdpOnly };

    struct Options {
        std::string address;  // 127.x.y.z
        std::string path = "/11";
        Codec codec = Codec::H264;
        Transports transports = Transports::Any;
        std::string picture = "pattern=ball";  // videotestsrc's settings
    };

    explicit GstRtspTestServer(Options options);
    ~GstRtspTestServer();
    GstRtspTestServer(const GstRtspTestServer&) = delete;
    GstRtspTestServer& operator=(const GstRtspTestServer&) = delete;

    // Listens on port 554; false with the reason in error() when it cannot.
    bool start();
    const std::string& error() const { return error_; }
    // rtsp://admin:x@ADDRESS:554/PATH (the server asks for no password).
    std::string url() const;

private:
    Options options_;
    std::string error_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GstRTSPServer* server_ = nullptr;
    std::thread thread_;
};

}  // namespace kavrel::testing

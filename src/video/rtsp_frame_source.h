// Frames read from the camera's RTSP stream by a client of our own: the control connection
// carries the video too (RTP interleaved over TCP), and one thread, the reader's, receives,
// puts access units together from the packets and decodes them with libavcodec. Against
// GStreamer's rtspsrc this saves its two threads and their wake-ups per packet (a jitter buffer
// that, at latency 0, only passes packets on). A camera that offers something this client
// does not read (no H.264/H.265 track, a host name, answers it cannot parse) is read through
// GStreamer's reader instead, which the console says once; a camera that refuses RTP over TCP
// (461 Unsupported Transport, or no TCP in its answer) through GStreamer's reader over UDP.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "video/access_unit_decoder.h"
#include "video/capture_source.h"
#include "video/rtp_depacketizer.h"
#include "video/rtsp_protocol.h"

namespace kavrel {

class RtspFrameSource : public FrameSource {
public:
    RtspFrameSource(std::string rtsp_url, const CaptureSettings& settings);
    ~RtspFrameSource() override;
    RtspFrameSource(const RtspFrameSource&) = delete;
    RtspFrameSource& operator=(const RtspFrameSource&) = delete;

    bool read(Frame& frame, std::string& error, const std::atomic<bool>& running) override;

    StreamProblem problem() const override { return fallback_ ? fallback_->problem() : problem_; }

    // True once the camera's stream is read through GStreamer's reader instead.
    bool reads_through_gstreamer() const { return fallback_ != nullptr; }
    // How that reader receives RTP (Tcp until then).
    RtpTransport transport() const;

private:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { Done, Failed, NotForUs };

    Outcome start(std::string& error, const std::atomic<bool>& running);
    Outcome connect_to_camera(std::string& error, const std::atomic<bool>& running);
    // Sends a request and reads its answer; signs and sends it once more when the camera asks
    // for a password, on a new connection when the camera closed this one with its 401.
    Outcome exchange(const std::string& method, const std::string& url, const std::string& extra_headers,
                     rtsp::Response& response, std::string& error, const std::atomic<bool>& running);
    Outcome request(const std::string& method, const std::string& url, const std::string& extra_headers,
                    rtsp::Response& response, std::string& error, const std::atomic<bool>& running);
    // Reads until the answer to the request just sent; stream data that comes first is taken.
    Outcome await_answer(const std::string& method, rtsp::Response& response, std::string& error,
                         const std::atomic<bool>& running);
    std::string request_text(const std::string& method, const std::string& url, const std::string& extra_headers);
    bool send_text(const std::string& text, std::string& error, const std::atomic<bool>& running);
    // Waits up to one slice (100 ms) for bytes and appends them to `into`; false on a closed or
    // broken connection (`error` says which; `peer_closed_` tells a close by the camera).
    bool receive(std::string& into, std::string& error);
    Outcome not_for_us(std::string why);
    Outcome refuses_tcp(std::string why);
    void fall_back(const std::string& why);
    Outcome prepare_decoding(std::string& error);
    void keep_alive();
    void send_keep_alive();
    // An answer that came in the stream (to a keep-alive); false when it says the session is
    // lost (454 Session Not Found, or a keep-alive signed anew refused).
    bool on_keep_alive_answer(std::string& error);
    void on_unit(std::span<const std::uint8_t> unit);
    // Sets up the audio track on this connection when the camera offers one we play; a refusal
    // leaves the picture as it is. False only when the connection itself failed.
    bool set_up_sound(const std::string& description, const std::string& base, std::string& error,
                      const std::atomic<bool>& running);
    // An interleaved packet: the video's RTP to the depacketizer, the rest to the sound.
    void on_packet(int channel, std::span<const std::uint8_t> payload);

    const std::string url_;
    const CaptureSettings settings_;
    std::optional<rtsp::Address> address_;
    int socket_ = -1;
    int cseq_ = 0;
    std::string session_;
    std::chrono::seconds session_timeout_{60};
    rtsp::Challenge challenge_;
    unsigned nonce_count_ = 0;
    bool keep_alive_with_get_parameter_ = false;
    bool keep_alive_signed_anew_ = false;     // the last keep-alive was answered 401 and sent again
    bool keep_alive_method_changed_ = false;  // the other method tried after a refusal
    std::optional<rtsp::VideoTrack> track_;
    int rtp_channel_ = 0;  // the interleaved channel of the video's RTP packets
    // The sound's channels (-1: none set up) and the video's RTCP channel.
    int audio_rtp_channel_ = -1;
    int audio_rtcp_channel_ = -1;
    int video_rtcp_channel_ = 1;
    std::uint32_t unit_timestamp_ = 0;  // of the video packet last pushed
    bool playing_ = false;
    bool peer_closed_ = false;

    rtsp::InterleavedReader stream_;
    std::unique_ptr<RtpDepacketizer> depacketizer_;
    std::unique_ptr<AccessUnitDecoder> decoder_;
    std::deque<Frame> ready_;

    const Clock::time_point created_ = Clock::now();
    Clock::time_point last_frame_ = created_;
    bool got_first_frame_ = false;
    Clock::time_point next_keep_alive_;

    std::string not_for_us_;  // why the camera goes to the GStreamer reader
    RtpTransport hand_over_transport_ = RtpTransport::Tcp;
    std::unique_ptr<FrameSource> fallback_;
};

// "Authorization" for a request under a Digest challenge (RFC 2617; with qop=auth when the
// camera offers it, then `nonce_count` and `cnonce` count).
std::string digest_authorization(const rtsp::Challenge& challenge, const std::string& user,
                                 const std::string& password, const std::string& method, const std::string& uri,
                                 unsigned nonce_count, const std::string& cnonce);

}  // namespace kavrel

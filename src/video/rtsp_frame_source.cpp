// RtspFrameSource: the connection and the stream once playing. The socket (connect, send,
// receive, each within its time-out), the interleaved reading with its packet dispatch (the
// video's RTP to the depacketizer and decoder, the rest to the sound), keep-alives and their
// answers, and the hand-over to GStreamer's reader. The dialogue that opens the session is in
// rtsp_session_start.cpp.
#include "video/rtsp_frame_source.h"

#include "video/packet_tap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "sound/sound_feed.h"
#include "video/gst_frame_source.h"

namespace kavrel {
namespace {

// The longest single wait on the socket. The loops look at `running` between waits, so this also
// bounds how long a wait can hold up a stop.
constexpr auto kSlice = std::chrono::milliseconds(100);
// Decoded frames kept for read(); on_unit drops the oldest beyond this.
constexpr std::size_t kWaiting = 3;

// A time-out for poll(), never negative, since poll() would take that as waiting for ever: 2500 ms
// left gives 100, 40 ms left gives 40, a deadline already past gives 0.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, kSlice.count()));
}

}  // namespace

// The address is parsed from url_, as rtsp_url has been moved from by then; url_ therefore has to
// be declared before address_.
RtspFrameSource::RtspFrameSource(std::string rtsp_url, const CaptureSettings& settings)
    : url_(std::move(rtsp_url)), settings_(settings), address_(rtsp::parse_address(url_)) {}

RtspFrameSource::~RtspFrameSource() {
    // Also the way out after fall_back, which has closed the socket and left -1 here.
    if (socket_ < 0) return;
    if (playing_) {
        // Frees the camera's session at once (cheap cameras allow one or two); not waited for.
        const std::string teardown = request_text("TEARDOWN", track_->play_url, "");
        [[maybe_unused]] const auto sent = ::send(socket_, teardown.data(), teardown.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(socket_);
}

// Keeps the reason for read(), which answers NotForUs by handing the stream to GStreamer instead
// of reporting an error.
RtspFrameSource::Outcome RtspFrameSource::not_for_us(std::string why) {
    not_for_us_ = std::move(why);
    return Outcome::NotForUs;
}

// As not_for_us, but GStreamer is also told to use UDP. fall_back passes hand_over_transport_ on
// when it creates the reader, so it has to be set before that.
RtspFrameSource::Outcome RtspFrameSource::refuses_tcp(std::string why) {
    hand_over_transport_ = RtpTransport::Udp;
    return not_for_us(std::move(why) + "; over UDP");
}

RtpTransport RtspFrameSource::transport() const {
    // Without a fallback the cast of a null pointer gives null, and the answer is TCP, which is
    // what this class itself reads over.
    const auto* gstreamer = dynamic_cast<const GstFrameSource*>(fallback_.get());
    return gstreamer ? gstreamer->transport() : RtpTransport::Tcp;
}

void RtspFrameSource::fall_back(const std::string& why) {
    {
        // Once, not at every reconnect of the same camera.
        static std::mutex mutex;
        // Shared by all sources in the program, hence the mutex. Only the latest reason is
        // remembered: A, A, B, A prints three lines.
        static std::string last_reported;
        const std::lock_guard lock(mutex);
        if (why != last_reported) {
            std::printf("Live view: RTSP read through GStreamer (%s)\n", why.c_str());
            std::fflush(stdout);
            last_reported = why;
        }
    }
    if (socket_ >= 0) ::close(socket_);
    // Marks the socket as gone, so that the destructor neither sends a TEARDOWN nor closes the
    // descriptor a second time, when its number may belong to something else.
    socket_ = -1;
    playing_ = false;
    fallback_ = std::make_unique<GstFrameSource>(url_, settings_, hand_over_transport_);
}

// Sends the whole text or fails. The socket does not block, so send() may take only a part: if 200
// of 300 bytes go out, the next turn starts at byte 200. The deadline counts from created_, not
// from this call, so connecting and sending requests share one open_timeout.
bool RtspFrameSource::send_text(const std::string& text, std::string& error, const std::atomic<bool>& running) {
    const auto deadline = created_ + settings_.open_timeout;
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // A full buffer or an interrupted call is no failure and goes on to the wait below.
        // MSG_NOSIGNAL makes a closed connection arrive here as EPIPE instead of a signal that
        // would end the process.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            peer_closed_ = errno == EPIPE || errno == ECONNRESET;
            error = std::string("połączenie z kamerą przerwane: ") + std::strerror(errno);
            return false;
        }
        if (!running || Clock::now() >= deadline) {
            error = running ? "nie można otworzyć strumienia" : "zatrzymano";
            return false;
        }
        pollfd waiting{socket_, POLLOUT, 0};
        ::poll(&waiting, 1, milliseconds_until(deadline));
    }
    return true;
}

// Waits up to one slice and appends what has come. True means only that the connection still
// stands: `into` may be unchanged, so callers need their own time limit.
bool RtspFrameSource::receive(std::string& into, std::string& error) {
    pollfd waiting{socket_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(kSlice.count()));
    if (ready <= 0) return true;
    char buffer[64 * 1024];
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    // Zero bytes is an orderly close by the camera. errno says nothing in that case, so n is
    // tested first.
    peer_closed_ = n == 0 || errno == ECONNRESET;
    error = n == 0 ? "kamera zamknęła połączenie" : std::string("połączenie z kamerą przerwane: ") + std::strerror(errno);
    problem_ = StreamProblem::ConnectionLost;
    return false;
}

// Opens the TCP connection without blocking, so that a stop request or the deadline can end the
// wait. After a failed attempt socket_ stays open; read() takes an open socket that is not playing
// as a start that failed, and does not try again.
RtspFrameSource::Outcome RtspFrameSource::connect_to_camera(std::string& error, const std::atomic<bool>& running) {
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(static_cast<std::uint16_t>(address_->port));
    // Only numeric IPv4 addresses are handled here. A host name is turned down before a socket
    // exists, and GStreamer gets the URL.
    if (::inet_pton(AF_INET, address_->host.c_str(), &camera.sin_addr) != 1) return not_for_us("a host name");
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        error = std::string("nie można otworzyć gniazda: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    const int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) == 0) return Outcome::Done;
    // EINPROGRESS is the normal answer of a non-blocking connect; anything else is final.
    if (errno != EINPROGRESS) {
        problem_ = errno == ECONNREFUSED ? StreamProblem::ConnectionRefused : StreamProblem::NoAnswer;
        error = std::string("nie można połączyć się z kamerą: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    const auto deadline = created_ + settings_.open_timeout;
    while (running && Clock::now() < deadline) {
        // The socket becomes writable when the attempt has ended, well or badly; SO_ERROR then
        // tells which. A wait that ran out just goes round to check `running` and the deadline.
        pollfd waiting{socket_, POLLOUT, 0};
        if (::poll(&waiting, 1, milliseconds_until(deadline)) <= 0) continue;
        int result = 0;
        socklen_t size = sizeof result;
        ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &result, &size);
        if (result == 0) return Outcome::Done;
        problem_ = result == ECONNREFUSED ? StreamProblem::ConnectionRefused : StreamProblem::NoAnswer;
        error = std::string("nie można połączyć się z kamerą: ") + std::strerror(result);
        return Outcome::Failed;
    }
    problem_ = StreamProblem::NoAnswer;
    error = running ? "nie można połączyć się z kamerą: brak odpowiedzi" : "zatrzymano";
    return Outcome::Failed;
}

// Builds what on_packet and on_unit use, so it has to succeed before packets are read. track_ must
// be filled in by then.
RtspFrameSource::Outcome RtspFrameSource::prepare_decoding(std::string& error) {
    try {
        // Made first because it may throw: a failure then leaves no new depacketizer and announces
        // no stream to the tap.
        decoder_ = std::make_unique<PacedDecoder>(track_->codec == rtsp::VideoTrack::Codec::H265
                                                      ? RtpDepacketizer::Codec::H265
                                                      : RtpDepacketizer::Codec::H264,
                                                  track_->parameter_sets);
    } catch (const std::exception& e) {
        problem_ = StreamProblem::UnsupportedVideo;
        error = e.what();
        return Outcome::Failed;
    }
    depacketizer_ = std::make_unique<RtpDepacketizer>(
        track_->codec == rtsp::VideoTrack::Codec::H265 ? RtpDepacketizer::Codec::H265 : RtpDepacketizer::Codec::H264,
        track_->payload_type, track_->parameter_sets);
    // Said before the new depacketizer has seen a packet, so the listener hears of the new stream
    // before its first unit. The depacketizer puts the parameter sets in front of that unit, so
    // the listener gets them too.
    PacketTap::shared().stream_began(track_->codec == rtsp::VideoTrack::Codec::H265 ? RtpDepacketizer::Codec::H265
                                                                                   : RtpDepacketizer::Codec::H264);
    return Outcome::Done;
}

void RtspFrameSource::keep_alive() {
    const auto now = Clock::now();
    if (now < next_keep_alive_) return;
    // Half the session time leaves room for a late one: 60 s gives one every 30 s. A time of 1 s
    // halves to 0 in whole seconds and is raised to 1, or every pass of the read loop would send
    // one.
    next_keep_alive_ = now + std::max<std::chrono::seconds>(std::chrono::seconds(1), session_timeout_ / 2);
    send_keep_alive();
}

void RtspFrameSource::send_keep_alive() {
    // Small and rare: the socket's buffer takes it whole; a camera too busy to read it will say
    // so by ending the session, which the read time-out notices. Its answer comes in the stream.
    const std::string text =
        request_text(keep_alive_with_get_parameter_ ? "GET_PARAMETER" : "OPTIONS", track_->play_url, "");
    [[maybe_unused]] const auto sent = ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// True lets the stream go on; false ends read() with `error` set.
bool RtspFrameSource::on_keep_alive_answer(std::string& error) {
    const rtsp::Response& answer = stream_.response();
    // Cleared by every answer, so the flag covers only the one that follows a newly signed
    // request. A first 401 is signed again; a second one straight after it means that the password
    // itself is refused.
    const bool signed_anew = std::exchange(keep_alive_signed_anew_, false);
    if (answer.status >= 200 && answer.status < 300) return true;
    if (answer.status == 401 && !signed_anew) {
        // A camera that renews its nonce (401, stale=TRUE) wants the keep-alive signed anew, at
        // once, before the session runs out.
        const rtsp::Challenge renewed = rtsp::read_challenge(answer.all("www-authenticate"));
        if (renewed.scheme != rtsp::Challenge::Scheme::None) {
            challenge_ = renewed;
            // The count belongs to a nonce, so a new nonce starts it afresh.
            nonce_count_ = 0;
            keep_alive_signed_anew_ = true;
            send_keep_alive();
            return true;
        }
    }
    if (answer.status != 401 && answer.status != 454) {
        // Any request in the session renews it, even a refused one, and cameras refuse a
        // keep-alive they do not serve (GET_PARAMETER announced but not implemented, OPTIONS
        // forbidden or answered with an error) while the stream goes on: the other method is
        // tried once, then refusals no longer count; a session really lost ends the read by
        // its time-out.
        if (!keep_alive_method_changed_) {
            // Set before the switch so that it happens once. If GET_PARAMETER gets 501, OPTIONS is
            // sent at once; if that is refused as well, OPTIONS stays in use and its refusals are
            // ignored, instead of the two alternating without end.
            keep_alive_method_changed_ = true;
            keep_alive_with_get_parameter_ = !keep_alive_with_get_parameter_;
            send_keep_alive();
        }
        return true;
    }
    // The session is lost or about to be: a new one at once rather than after the read time-out.
    std::string reason;
    // The text comes from the camera: at most 60 characters of it, printable ASCII only, go into
    // the log line.
    for (const char c : answer.reason.substr(0, 60))
        if (c >= ' ' && c <= '~') reason += c;
    std::printf("Live view: the camera answered the keep-alive %d %s; reconnecting\n", answer.status, reason.c_str());
    std::fflush(stdout);
    error = answer.status == 401 ? "kamera nie przyjęła hasła"
                                 : "kamera odrzuciła podtrzymanie sesji: " + std::to_string(answer.status);
    return false;
}

// Sorts one interleaved packet by its channel number. Video is pushed through the depacketizer,
// which may call on_unit before push() returns; the rest goes to the sound, if there is any. A
// negative audio_rtp_channel_ means that no sound track is in use.
void RtspFrameSource::on_packet(int channel, std::span<const std::uint8_t> payload) {
    if (channel == rtp_channel_) {
        // The RTP timestamp is in bytes 4 to 7, highest first: 00 01 5F 90 is 90000. Shorter
        // packets leave the old value and are dropped by push().
        if (payload.size() >= 8)
            unit_timestamp_ = std::uint32_t(payload[4]) << 24 | std::uint32_t(payload[5]) << 16 |
                              std::uint32_t(payload[6]) << 8 | payload[7];
        depacketizer_->push(payload, [this](std::span<const std::uint8_t> unit) { on_unit(unit); });
        return;
    }
    if (!settings_.sound) return;
    if (channel == audio_rtp_channel_) settings_.sound->audio_packet(payload);
    else if (channel == audio_rtcp_channel_) settings_.sound->rtcp(sound::Track::Audio, payload);
    else if (channel == video_rtcp_channel_ && audio_rtp_channel_ >= 0) settings_.sound->rtcp(sound::Track::Video, payload);
}

// Runs inside depacketizer_->push(). `unit` points into the depacketizer's own buffer, which is
// cleared after this returns, so whoever wants the bytes later has to copy them.
void RtspFrameSource::on_unit(std::span<const std::uint8_t> unit) {
    // The camera's own compressed picture, for a clip that copies it (one atomic read unless wanted).
    PacketTap::shared().offer(track_->codec == rtsp::VideoTrack::Codec::H265 ? RtpDepacketizer::Codec::H265
                                                                            : RtpDepacketizer::Codec::H264,
                              unit);
    decoder_->decode(unit, depacketizer_->unit_timestamp(), [this](Frame frame) {
        add_screen_copy(frame, settings_);
        if (settings_.sound && audio_rtp_channel_ >= 0) settings_.sound->picture(unit_timestamp_);
        // The newest frames win: with 1, 2 and 3 waiting, frame 4 pushes out 1. A slow reader
        // loses pictures but does not fall further and further behind.
        if (ready_.size() == kWaiting) ready_.pop_front();
        ready_.push_back(std::move(frame));
    });
}

// Hands out one frame per call. The first call opens the session; each pass then parses what is
// buffered, checks the time limit, sends a keep-alive if one is due and waits for more bytes. Once
// there is a fallback, it serves every later call.
bool RtspFrameSource::read(Frame& frame, std::string& error, const std::atomic<bool>& running) {
    if (fallback_) return fallback_->read(frame, error, running);
    if (!playing_) {
        if (socket_ >= 0) {
            error = "nie można otworzyć strumienia";  // a failed start is not tried again on this source
            return false;
        }
        const Outcome started = start(error, running);
        // The hand-over happens within the same call, so the caller gets GStreamer's frame or
        // error and does not see a failed read in between.
        if (started == Outcome::NotForUs) {
            fall_back(not_for_us_);
            return fallback_->read(frame, error, running);
        }
        if (started == Outcome::Failed) return false;
    }
    std::string received;
    while (running) {
        // Stops at the first packet that yields a frame. Bytes not parsed yet stay in stream_, and
        // the next call goes through them before it touches the socket.
        while (ready_.empty()) {
            const auto item = stream_.next();
            if (item.kind == rtsp::InterleavedReader::Kind::NeedMore) break;
            if (item.kind == rtsp::InterleavedReader::Kind::Packet)
                on_packet(item.channel, item.payload);
            else if (item.kind == rtsp::InterleavedReader::Kind::Response && !on_keep_alive_answer(error))
                return false;
        }
        if (!ready_.empty()) {
            frame = std::move(ready_.front());
            ready_.pop_front();
            got_first_frame_ = true;
            last_frame_ = Clock::now();
            return true;
        }
        // The first picture may take as long as opening does; after that the limit is the longest
        // allowed gap between frames. Other traffic, such as sound or keep-alive answers, does not
        // extend it, as last_frame_ moves only when a frame is handed out.
        const auto limit = got_first_frame_ ? settings_.read_timeout : settings_.open_timeout;
        if (Clock::now() - last_frame_ > limit) {
            error = got_first_frame_ ? "kamera przestała przysyłać obraz" : "nie można otworzyć strumienia";
            problem_ = StreamProblem::NoPicture;
            return false;
        }
        keep_alive();
        // receive() appends, so without this the bytes of the previous pass would reach stream_
        // twice.
        received.clear();
        if (!receive(received, error)) return false;
        stream_.append({reinterpret_cast<const std::uint8_t*>(received.data()), received.size()});
    }
    // Reached only when `running` was cleared, so no stream problem is recorded.
    error = "zatrzymano";
    return false;
}

}  // namespace kavrel

#include "video/rtsp_frame_source.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include <QByteArray>
#include <QCryptographicHash>

#include "sound/sound_feed.h"
#include "video/gst_frame_source.h"

namespace kavrel {
namespace {

constexpr auto kSlice = std::chrono::milliseconds(100);
constexpr std::size_t kWaiting = 3;
constexpr char kUserAgent[] = "Kavrel-PTZ";

std::string md5_hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

std::string random_hex(int bytes) {
    static thread_local std::mt19937 generator(std::random_device{}());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes * 2; ++i) out += kHex[generator() & 15];
    return out;
}

// "RTP/AVP/TCP" (any case) in a SETUP answer's Transport.
bool names_tcp(const std::string& transport) {
    std::string upper = transport;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper.find("/TCP") != std::string::npos;
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, kSlice.count()));
}

}  // namespace

std::string digest_authorization(const rtsp::Challenge& challenge, const std::string& user,
                                 const std::string& password, const std::string& method, const std::string& uri,
                                 unsigned nonce_count, const std::string& cnonce) {
    const std::string ha1 = md5_hex(user + ":" + challenge.realm + ":" + password);
    const std::string ha2 = md5_hex(method + ":" + uri);
    std::string header = "Digest username=\"" + user + "\", realm=\"" + challenge.realm + "\", nonce=\"" +
                         challenge.nonce + "\", uri=\"" + uri + "\"";
    if (challenge.qop_auth) {
        char count[9];
        std::snprintf(count, sizeof count, "%08x", nonce_count);
        const std::string response = md5_hex(ha1 + ":" + challenge.nonce + ":" + count + ":" + cnonce + ":auth:" + ha2);
        header += ", qop=auth, nc=" + std::string(count) + ", cnonce=\"" + cnonce + "\", response=\"" + response + "\"";
    } else {
        header += ", response=\"" + md5_hex(ha1 + ":" + challenge.nonce + ":" + ha2) + "\"";
    }
    if (!challenge.opaque.empty()) header += ", opaque=\"" + challenge.opaque + "\"";
    if (!challenge.algorithm.empty()) header += ", algorithm=" + challenge.algorithm;
    return header;
}

RtspFrameSource::RtspFrameSource(std::string rtsp_url, const CaptureSettings& settings)
    : url_(std::move(rtsp_url)), settings_(settings), address_(rtsp::parse_address(url_)) {}

RtspFrameSource::~RtspFrameSource() {
    if (socket_ < 0) return;
    if (playing_) {
        // Frees the camera's session at once (cheap cameras allow one or two); not waited for.
        const std::string teardown = request_text("TEARDOWN", track_->play_url, "");
        [[maybe_unused]] const auto sent = ::send(socket_, teardown.data(), teardown.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(socket_);
}

RtspFrameSource::Outcome RtspFrameSource::not_for_us(std::string why) {
    not_for_us_ = std::move(why);
    return Outcome::NotForUs;
}

RtspFrameSource::Outcome RtspFrameSource::refuses_tcp(std::string why) {
    hand_over_transport_ = RtpTransport::Udp;
    return not_for_us(std::move(why) + "; over UDP");
}

RtpTransport RtspFrameSource::transport() const {
    const auto* gstreamer = dynamic_cast<const GstFrameSource*>(fallback_.get());
    return gstreamer ? gstreamer->transport() : RtpTransport::Tcp;
}

void RtspFrameSource::fall_back(const std::string& why) {
    {
        // Once, not at every reconnect of the same camera.
        static std::mutex mutex;
        static std::string last_reported;
        const std::lock_guard lock(mutex);
        if (why != last_reported) {
            std::printf("Live view: RTSP read through GStreamer (%s)\n", why.c_str());
            std::fflush(stdout);
            last_reported = why;
        }
    }
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    playing_ = false;
    fallback_ = std::make_unique<GstFrameSource>(url_, settings_, hand_over_transport_);
}

std::string RtspFrameSource::request_text(const std::string& method, const std::string& url,
                                          const std::string& extra_headers) {
    std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                       "\r\nUser-Agent: " + kUserAgent + "\r\n";
    if (!session_.empty()) text += "Session: " + session_ + "\r\n";
    if (challenge_.scheme == rtsp::Challenge::Scheme::Digest) {
        text += "Authorization: " + digest_authorization(challenge_, address_->user, address_->password, method, url,
                                                          ++nonce_count_, random_hex(8)) + "\r\n";
    } else if (challenge_.scheme == rtsp::Challenge::Scheme::Basic) {
        const QByteArray pair = QByteArray::fromStdString(address_->user + ":" + address_->password);
        text += "Authorization: Basic " + pair.toBase64().toStdString() + "\r\n";
    }
    return text + extra_headers + "\r\n";
}

bool RtspFrameSource::send_text(const std::string& text, std::string& error, const std::atomic<bool>& running) {
    const auto deadline = created_ + settings_.open_timeout;
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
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
    peer_closed_ = n == 0 || errno == ECONNRESET;
    error = n == 0 ? "kamera zamknęła połączenie" : std::string("połączenie z kamerą przerwane: ") + std::strerror(errno);
    problem_ = StreamProblem::ConnectionLost;
    return false;
}

RtspFrameSource::Outcome RtspFrameSource::connect_to_camera(std::string& error, const std::atomic<bool>& running) {
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(static_cast<std::uint16_t>(address_->port));
    if (::inet_pton(AF_INET, address_->host.c_str(), &camera.sin_addr) != 1) return not_for_us("a host name");
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        error = std::string("nie można otworzyć gniazda: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    const int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) == 0) return Outcome::Done;
    if (errno != EINPROGRESS) {
        problem_ = errno == ECONNREFUSED ? StreamProblem::ConnectionRefused : StreamProblem::NoAnswer;
        error = std::string("nie można połączyć się z kamerą: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    const auto deadline = created_ + settings_.open_timeout;
    while (running && Clock::now() < deadline) {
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

RtspFrameSource::Outcome RtspFrameSource::await_answer(const std::string& method, rtsp::Response& response,
                                                       std::string& error, const std::atomic<bool>& running) {
    const auto deadline = created_ + settings_.open_timeout;
    std::string received;
    while (true) {
        for (auto item = stream_.next(); item.kind != rtsp::InterleavedReader::Kind::NeedMore; item = stream_.next()) {
            switch (item.kind) {
            case rtsp::InterleavedReader::Kind::Response:
                response = stream_.response();
                return Outcome::Done;
            case rtsp::InterleavedReader::Kind::Packet:
                // Stream data ahead of the answer: RTP once the track is set up.
                if (depacketizer_) on_packet(item.channel, item.payload);
                break;
            default:
                return not_for_us("an answer to " + method + " it cannot read");
            }
        }
        if (!running || Clock::now() >= deadline) {
            problem_ = StreamProblem::NoAnswer;
            error = running ? "nie można otworzyć strumienia" : "zatrzymano";
            return Outcome::Failed;
        }
        received.clear();
        if (!receive(received, error)) return Outcome::Failed;
        stream_.append({reinterpret_cast<const std::uint8_t*>(received.data()), received.size()});
    }
}

RtspFrameSource::Outcome RtspFrameSource::request(const std::string& method, const std::string& url,
                                                  const std::string& extra_headers, rtsp::Response& response,
                                                  std::string& error, const std::atomic<bool>& running) {
    if (!send_text(request_text(method, url, extra_headers), error, running)) return Outcome::Failed;
    return await_answer(method, response, error, running);
}

RtspFrameSource::Outcome RtspFrameSource::exchange(const std::string& method, const std::string& url,
                                                   const std::string& extra_headers, rtsp::Response& response,
                                                   std::string& error, const std::atomic<bool>& running) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Outcome answered = request(method, url, extra_headers, response, error, running);
        if (answered == Outcome::Failed && attempt > 0 && peer_closed_ && session_.empty()) {
            // Some cameras end the connection with their 401: the signed request goes on a new one
            // (before SETUP nothing of the old connection is needed any more).
            ::close(socket_);
            socket_ = -1;
            peer_closed_ = false;
            stream_.clear();
            if (const Outcome connected = connect_to_camera(error, running); connected != Outcome::Done)
                return connected;
            answered = request(method, url, extra_headers, response, error, running);
        }
        if (answered != Outcome::Done) return answered;
        if (response.status != 401 || attempt > 0) break;
        // Signed in only when asked, and never in the clear unless the camera knows nothing else.
        const bool had_credentials = challenge_.scheme != rtsp::Challenge::Scheme::None;
        challenge_ = rtsp::read_challenge(response.all("www-authenticate"));
        nonce_count_ = 0;
        if (challenge_.scheme == rtsp::Challenge::Scheme::None) break;
        if (had_credentials && response.header("www-authenticate").find("stale=") == std::string::npos) break;
    }
    if (response.status == 401) {
        problem_ = StreamProblem::WrongPassword;
        error = "kamera nie przyjęła hasła";
        return Outcome::Failed;
    }
    return Outcome::Done;
}

RtspFrameSource::Outcome RtspFrameSource::start(std::string& error, const std::atomic<bool>& running) {
    if (!address_) return not_for_us("an address it does not take");
    if (const Outcome connected = connect_to_camera(error, running); connected != Outcome::Done) return connected;

    rtsp::Response response;
    if (const Outcome o = exchange("OPTIONS", address_->request_url, "", response, error, running); o != Outcome::Done)
        return o;
    keep_alive_with_get_parameter_ = response.header("public").find("GET_PARAMETER") != std::string::npos;

    if (const Outcome o = exchange("DESCRIBE", address_->request_url, "Accept: application/sdp\r\n", response, error,
                                   running);
        o != Outcome::Done)
        return o;
    // A camera that sends us elsewhere: GStreamer's reader follows redirects.
    if (response.status >= 300 && response.status < 400)
        return not_for_us("DESCRIBE answered " + std::to_string(response.status));
    if (response.status != 200) {
        problem_ = response.status == 404 ? StreamProblem::StreamNotFound : StreamProblem::Other;
        error = "kamera odpowiedziała: " + std::to_string(response.status) + " " + response.reason;
        return Outcome::Failed;
    }
    std::string base = response.header("content-base");
    if (base.empty()) base = response.header("content-location");
    if (base.empty()) base = address_->request_url;
    track_ = rtsp::find_video_track(response.body, base);
    if (!track_) return not_for_us("no H.264 or H.265 video track");
    const std::string description = response.body;

    if (const Outcome o = exchange("SETUP", track_->setup_url, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n",
                                   response, error, running);
        o != Outcome::Done)
        return o;
    if (response.status == 461) return refuses_tcp("SETUP over TCP answered 461");
    if (response.status != 200 || response.header("session").empty())
        return not_for_us("SETUP over TCP answered " + std::to_string(response.status));
    // The channels we asked for unless the camera names others; a bare "RTP/AVP/TCP" (cheap
    // firmwares) means ours, as ffmpeg reads it.
    if (const std::string transport = response.header("transport"); !transport.empty()) {
        const rtsp::TransportReply reply = rtsp::read_transport(transport);
        // A camera that answers with UDP only is read over UDP by GStreamer.
        if (!reply.over_tcp && !names_tcp(transport)) return refuses_tcp("UDP offered: " + transport);
        if (!reply.readable || (!reply.interleaved && !reply.over_tcp))
            return not_for_us("another transport offered: " + transport);
        if (reply.interleaved) {
            rtp_channel_ = reply.interleaved->first;
            video_rtcp_channel_ = reply.interleaved->second;
        }
    }
    session_ = rtsp::session_id(response.header("session"));
    session_timeout_ = std::chrono::seconds(rtsp::session_timeout_seconds(response.header("session")));
    if (settings_.sound && !set_up_sound(description, base, error, running)) return Outcome::Failed;

    // Ready before PLAY: cameras may send pictures ahead of their answer to it.
    if (const Outcome o = prepare_decoding(error); o != Outcome::Done) return o;
    if (const Outcome o = exchange("PLAY", track_->play_url, "Range: npt=0.000-\r\n", response, error, running);
        o != Outcome::Done)
        return o;
    if (response.status != 200) return not_for_us("PLAY answered " + std::to_string(response.status));
    playing_ = true;
    const auto now = Clock::now();
    next_keep_alive_ = now + std::max<std::chrono::seconds>(std::chrono::seconds(1), session_timeout_ / 2);
    return Outcome::Done;
}

RtspFrameSource::Outcome RtspFrameSource::prepare_decoding(std::string& error) {
    try {
        decoder_ = std::make_unique<AccessUnitDecoder>(track_->codec == rtsp::VideoTrack::Codec::H265
                                                           ? AccessUnitDecoder::Codec::H265
                                                           : AccessUnitDecoder::Codec::H264,
                                                       std::vector<std::uint8_t>{});
    } catch (const std::exception& e) {
        problem_ = StreamProblem::UnsupportedVideo;
        error = e.what();
        return Outcome::Failed;
    }
    depacketizer_ = std::make_unique<RtpDepacketizer>(
        track_->codec == rtsp::VideoTrack::Codec::H265 ? RtpDepacketizer::Codec::H265 : RtpDepacketizer::Codec::H264,
        track_->payload_type, track_->parameter_sets);
    return Outcome::Done;
}

void RtspFrameSource::keep_alive() {
    const auto now = Clock::now();
    if (now < next_keep_alive_) return;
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

bool RtspFrameSource::on_keep_alive_answer(std::string& error) {
    const rtsp::Response& answer = stream_.response();
    const bool signed_anew = std::exchange(keep_alive_signed_anew_, false);
    if (answer.status >= 200 && answer.status < 300) return true;
    if (answer.status == 401 && !signed_anew) {
        // A camera that renews its nonce (401, stale=TRUE) wants the keep-alive signed anew, at
        // once, before the session runs out.
        const rtsp::Challenge renewed = rtsp::read_challenge(answer.all("www-authenticate"));
        if (renewed.scheme != rtsp::Challenge::Scheme::None) {
            challenge_ = renewed;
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
            keep_alive_method_changed_ = true;
            keep_alive_with_get_parameter_ = !keep_alive_with_get_parameter_;
            send_keep_alive();
        }
        return true;
    }
    // The session is lost or about to be: a new one at once rather than after the read time-out.
    std::string reason;
    for (const char c : answer.reason.substr(0, 60))
        if (c >= ' ' && c <= '~') reason += c;
    std::printf("Live view: the camera answered the keep-alive %d %s; reconnecting\n", answer.status, reason.c_str());
    std::fflush(stdout);
    error = answer.status == 401 ? "kamera nie przyjęła hasła"
                                 : "kamera odrzuciła podtrzymanie sesji: " + std::to_string(answer.status);
    return false;
}

bool RtspFrameSource::set_up_sound(const std::string& description, const std::string& base, std::string& error,
                                   const std::atomic<bool>& running) {
    auto found = sound::find_audio_track(description, base);
    if (const auto* none = std::get_if<sound::NoAudio>(&found)) {
        settings_.sound->no_sound(none->why);
        return true;
    }
    const sound::AudioTrack& audio = std::get<sound::AudioTrack>(found);
    // A camera that broke off at the audio SETUP once is not asked again while the program runs.
    static std::mutex broke_off_mutex;
    static std::set<std::string> broke_off;
    {
        const std::lock_guard lock(broke_off_mutex);
        if (broke_off.count(url_)) {
            settings_.sound->no_sound("the camera broke off at the audio SETUP");
            return true;
        }
    }
    // Channels of their own after the video's; the camera may name others.
    const int wanted = std::max(rtp_channel_, video_rtcp_channel_) + 1;
    rtsp::Response response;
    const std::string transport = "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(wanted) + "-" +
                                  std::to_string(wanted + 1) + "\r\n";
    if (exchange("SETUP", audio.setup_url, transport, response, error, running) != Outcome::Done) {
        // The camera ended the connection rather than answer: the next connection reads the
        // picture alone, as before.
        if (running) {
            const std::lock_guard lock(broke_off_mutex);
            if (broke_off.size() < 64) broke_off.insert(url_);
        }
        settings_.sound->no_sound("the camera broke off at the audio SETUP");
        return false;
    }
    if (response.status != 200) {
        settings_.sound->no_sound("the camera refused the audio SETUP: " + std::to_string(response.status));
        return true;
    }
    audio_rtp_channel_ = wanted;
    audio_rtcp_channel_ = wanted + 1;
    if (const std::string answer = response.header("transport"); !answer.empty()) {
        const rtsp::TransportReply reply = rtsp::read_transport(answer);
        if (!reply.readable || (!reply.over_tcp && !names_tcp(answer))) {
            audio_rtp_channel_ = audio_rtcp_channel_ = -1;
            settings_.sound->no_sound("the camera offered another transport for the audio");
            return true;
        }
        if (reply.interleaved) {
            audio_rtp_channel_ = reply.interleaved->first;
            audio_rtcp_channel_ = reply.interleaved->second;
        }
    }
    if (audio_rtp_channel_ == rtp_channel_ || audio_rtp_channel_ == video_rtcp_channel_) {
        audio_rtp_channel_ = audio_rtcp_channel_ = -1;
        settings_.sound->no_sound("the camera put the audio on the video's channels");
        return true;
    }
    settings_.sound->audio_track(audio);
    return true;
}

void RtspFrameSource::on_packet(int channel, std::span<const std::uint8_t> payload) {
    if (channel == rtp_channel_) {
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

void RtspFrameSource::on_unit(std::span<const std::uint8_t> unit) {
    decoder_->decode(unit.data(), unit.size(), [this](Frame frame) {
        add_screen_copy(frame, settings_);
        if (settings_.sound && audio_rtp_channel_ >= 0) settings_.sound->picture(unit_timestamp_);
        if (ready_.size() == kWaiting) ready_.pop_front();
        ready_.push_back(std::move(frame));
    });
}

bool RtspFrameSource::read(Frame& frame, std::string& error, const std::atomic<bool>& running) {
    if (fallback_) return fallback_->read(frame, error, running);
    if (!playing_) {
        if (socket_ >= 0) {
            error = "nie można otworzyć strumienia";  // a failed start is not tried again on this source
            return false;
        }
        const Outcome started = start(error, running);
        if (started == Outcome::NotForUs) {
            fall_back(not_for_us_);
            return fallback_->read(frame, error, running);
        }
        if (started == Outcome::Failed) return false;
    }
    std::string received;
    while (running) {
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
        const auto limit = got_first_frame_ ? settings_.read_timeout : settings_.open_timeout;
        if (Clock::now() - last_frame_ > limit) {
            error = got_first_frame_ ? "kamera przestała przysyłać obraz" : "nie można otworzyć strumienia";
            problem_ = StreamProblem::NoPicture;
            return false;
        }
        keep_alive();
        received.clear();
        if (!receive(received, error)) return false;
        stream_.append({reinterpret_cast<const std::uint8_t*>(received.data()), received.size()});
    }
    error = "zatrzymano";
    return false;
}

}  // namespace kavrel

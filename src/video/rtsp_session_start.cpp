// RtspFrameSource: the RTSP dialogue that opens the session. Requests and signing in (Digest or
// Basic, asked again on a new connection when the camera closed it with its 401), then OPTIONS,
// DESCRIBE, SETUP of the video track and of the sound's, and PLAY. Connecting, reading the
// stream and keeping the session alive are in rtsp_frame_source.cpp.
#include "video/rtsp_frame_source.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <variant>

#include <QByteArray>
#include <QCryptographicHash>

#include "sound/sound_feed.h"

namespace kavrel {
namespace {

constexpr char kUserAgent[] = "Kavrel-PTZ";

// Digest authentication hashes the lower-case hex text of the inner digests, not their 16 raw
// bytes, so the result can go straight into the next hash.
std::string md5_hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

std::string random_hex(int bytes) {
    // One generator per thread, so readers of several cameras need no lock here.
    static thread_local std::mt19937 generator(std::random_device{}());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Two hex digits per byte: random_hex(8) gives 16 characters.
    for (int i = 0; i < bytes * 2; ++i) out += kHex[generator() & 15];
    return out;
}

// "RTP/AVP/TCP" (any case) in a SETUP answer's Transport.
bool names_tcp(const std::string& transport) {
    std::string upper = transport;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // Looser than read_transport, which wants the exact name "RTP/AVP/TCP" in the first transport:
    // "RTP/AVPF/TCP" passes here too, and so does a TCP entry further down a list.
    return upper.find("/TCP") != std::string::npos;
}

}  // namespace

// The method and `uri` are hashed in, so the header fits one request alone and both must equal
// what its request line says. `nonce_count` and `cnonce` go unused when the challenge did not
// offer qop=auth.
std::string digest_authorization(const rtsp::Challenge& challenge, const std::string& user,
                                 const std::string& password, const std::string& method, const std::string& uri,
                                 unsigned nonce_count, const std::string& cnonce) {
    const std::string ha1 = md5_hex(user + ":" + challenge.realm + ":" + password);
    const std::string ha2 = md5_hex(method + ":" + uri);
    std::string header = "Digest username=\"" + user + "\", realm=\"" + challenge.realm + "\", nonce=\"" +
                         challenge.nonce + "\", uri=\"" + uri + "\"";
    if (challenge.qop_auth) {
        // Eight hex digits and the terminator: a count of 10 is written "0000000a". The same text
        // goes into the hash and into nc, as the camera computes its hash from what nc says.
        char count[9];
        std::snprintf(count, sizeof count, "%08x", nonce_count);
        const std::string response = md5_hex(ha1 + ":" + challenge.nonce + ":" + count + ":" + cnonce + ":auth:" + ha2);
        header += ", qop=auth, nc=" + std::string(count) + ", cnonce=\"" + cnonce + "\", response=\"" + response + "\"";
    } else {
        header += ", response=\"" + md5_hex(ha1 + ":" + challenge.nonce + ":" + ha2) + "\"";
    }
    // Handed back unchanged, since the camera may check that its own value returns.
    if (!challenge.opaque.empty()) header += ", opaque=\"" + challenge.opaque + "\"";
    if (!challenge.algorithm.empty()) header += ", algorithm=" + challenge.algorithm;
    return header;
}

// Uses up a CSeq and, under Digest, a nonce count on each call, so a request that is sent again
// has to be built again. Signing reads address_, which must be set by then; start checks that
// first.
std::string RtspFrameSource::request_text(const std::string& method, const std::string& url,
                                          const std::string& extra_headers) {
    std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                       "\r\nUser-Agent: " + kUserAgent + "\r\n";
    // Empty until the video's SETUP is answered. The audio SETUP that follows thus names the same
    // session, and one PLAY can start both tracks.
    if (!session_.empty()) text += "Session: " + session_ + "\r\n";
    if (challenge_.scheme == rtsp::Challenge::Scheme::Digest) {
        text += "Authorization: " + digest_authorization(challenge_, address_->user, address_->password, method, url,
                                                          ++nonce_count_, random_hex(8)) + "\r\n";
    } else if (challenge_.scheme == rtsp::Challenge::Scheme::Basic) {
        const QByteArray pair = QByteArray::fromStdString(address_->user + ":" + address_->password);
        text += "Authorization: Basic " + pair.toBase64().toStdString() + "\r\n";
    }
    // `extra_headers` must end each of its lines with CRLF; the CRLF added here is the empty line
    // that closes the head.
    return text + extra_headers + "\r\n";
}

// Takes the next response in the stream as the answer without comparing its CSeq, so one request
// at a time may be under way while the session is opened.
RtspFrameSource::Outcome RtspFrameSource::await_answer(const std::string& method, rtsp::Response& response,
                                                       std::string& error, const std::atomic<bool>& running) {
    // Counted from the construction of the source, not from this request: the whole opening
    // dialogue shares one open_timeout.
    const auto deadline = created_ + settings_.open_timeout;
    std::string received;
    while (true) {
        // Bytes left over from an earlier read may already hold the answer, so the items are
        // drained before waiting for more.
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
        // receive appends to its argument, so bytes kept from the previous round would enter the
        // stream twice.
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

// Two attempts at most. A first request without credentials that gets 401 reads the challenge, and
// the second goes out signed; a 401 to that one ends as WrongPassword. Other statuses come back as
// Done, and the caller has to judge them.
RtspFrameSource::Outcome RtspFrameSource::exchange(const std::string& method, const std::string& url,
                                                   const std::string& extra_headers, rtsp::Response& response,
                                                   std::string& error, const std::atomic<bool>& running) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Outcome answered = request(method, url, extra_headers, response, error, running);
        if (answered == Outcome::Failed && attempt > 0 && peer_closed_ && session_.empty()) {
            // Some cameras end the connection with their 401: the signed request goes on a new one
            // (before SETUP nothing of the old connection is needed any more).
            ::close(socket_);
            // The old descriptor and half-read bytes must be gone before reconnecting, or the new
            // connection's answer would be read behind remains of the old one. The repeated
            // request is built anew and gets its own CSeq and signature.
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
        // Stays in the object, so after the sign-in at OPTIONS the later requests are signed at
        // the first try and need no 401 round of their own.
        challenge_ = rtsp::read_challenge(response.all("www-authenticate"));
        // The count belongs to one nonce; with the new challenge the next signed request starts
        // again at 1.
        nonce_count_ = 0;
        // No scheme we can answer: the 401 stands and is reported below.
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

// The order matters: DESCRIBE gives the track's addresses, SETUP the session id and the channels,
// and the decoder must exist before PLAY. An outcome other than Done is returned at once and
// leaves playing_ as it was.
RtspFrameSource::Outcome RtspFrameSource::start(std::string& error, const std::atomic<bool>& running) {
    if (!address_) return not_for_us("an address it does not take");
    if (const Outcome connected = connect_to_camera(error, running); connected != Outcome::Done) return connected;

    rtsp::Response response;
    if (const Outcome o = exchange("OPTIONS", address_->request_url, "", response, error, running); o != Outcome::Done)
        return o;
    // The status of OPTIONS is not looked at; an answer without a Public header leaves this false.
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
    // A copy, because the SETUP exchange below overwrites `response` and the sound still needs the
    // description.
    const std::string description = response.body;

    if (const Outcome o = exchange("SETUP", track_->setup_url, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n",
                                   response, error, running);
        o != Outcome::Done)
        return o;
    if (response.status == 461) return refuses_tcp("SETUP over TCP answered 461");
    // Without a session id, PLAY could not name the session it is to start.
    if (response.status != 200 || response.header("session").empty())
        return not_for_us("SETUP over TCP answered " + std::to_string(response.status));
    // The channels we asked for unless the camera names others; a bare "RTP/AVP/TCP" (cheap
    // firmwares) means ours, as ffmpeg reads it.
    if (const std::string transport = response.header("transport"); !transport.empty()) {
        const rtsp::TransportReply reply = rtsp::read_transport(transport);
        // A camera that answers with UDP only is read over UDP by GStreamer.
        if (!reply.over_tcp && !names_tcp(transport)) return refuses_tcp("UDP offered: " + transport);
        // "RTP/AVPF/TCP;interleaved=0-1" is accepted: the name is not the exact one but the
        // channels are given. Without them it goes to the other reader, and so does an unreadable
        // pair such as "300-301".
        if (!reply.readable || (!reply.interleaved && !reply.over_tcp))
            return not_for_us("another transport offered: " + transport);
        if (reply.interleaved) {
            rtp_channel_ = reply.interleaved->first;
            video_rtcp_channel_ = reply.interleaved->second;
        }
    }
    // From here on requests carry the Session header, and exchange no longer reconnects, as a new
    // connection would have none of this setup.
    session_ = rtsp::session_id(response.header("session"));
    session_timeout_ = std::chrono::seconds(rtsp::session_timeout_seconds(response.header("session")));
    if (settings_.sound && !set_up_sound(description, base, error, running)) return Outcome::Failed;

    // Ready before PLAY: cameras may send pictures ahead of their answer to it.
    if (const Outcome o = prepare_decoding(error); o != Outcome::Done) return o;
    // Goes to the session's address rather than the track's, so the sound set up above starts with
    // the picture. Packets that arrive ahead of the answer are passed on by await_answer.
    if (const Outcome o = exchange("PLAY", track_->play_url, "Range: npt=0.000-\r\n", response, error, running);
        o != Outcome::Done)
        return o;
    if (response.status != 200) return not_for_us("PLAY answered " + std::to_string(response.status));
    playing_ = true;
    const auto now = Clock::now();
    // Half the timeout leaves room for a late answer: 60 s gives 30 s. A timeout of 1 s halves to
    // 0 in whole seconds and is raised to 1.
    next_keep_alive_ = now + std::max<std::chrono::seconds>(std::chrono::seconds(1), session_timeout_ / 2);
    return Outcome::Done;
}

// Returning true lets the opening go on, with sound or without; false makes start fail. Ways out
// without sound tell the sound feed why. It must run after the video's SETUP, since it builds on
// the video's channels and session.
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
    // Shared by the sources of the whole program and therefore locked; the key is the full
    // address, so another stream of the same camera is still asked.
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
    // With the video on 0-1, `wanted` is 2 and the audio asks for 2-3.
    const std::string transport = "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(wanted) + "-" +
                                  std::to_string(wanted + 1) + "\r\n";
    if (exchange("SETUP", audio.setup_url, transport, response, error, running) != Outcome::Done) {
        // The camera ended the connection rather than answer: the next connection reads the
        // picture alone, as before.
        if (running) {
            // Reached while still running alone: an exchange cut short by our own stop says
            // nothing about the camera.
            const std::lock_guard lock(broke_off_mutex);
            // The cap bounds the set for the life of the program; a camera beyond it is not
            // remembered and is asked again on its next connection.
            if (broke_off.size() < 64) broke_off.insert(url_);
        }
        settings_.sound->no_sound("the camera broke off at the audio SETUP");
        return false;
    }
    // The connection still works and the audio channels are still -1, so the picture goes on
    // alone.
    if (response.status != 200) {
        settings_.sound->no_sound("the camera refused the audio SETUP: " + std::to_string(response.status));
        return true;
    }
    // Our own channels hold until the answer names others; an answer without a Transport header
    // leaves them in place.
    audio_rtp_channel_ = wanted;
    audio_rtcp_channel_ = wanted + 1;
    if (const std::string answer = response.header("transport"); !answer.empty()) {
        const rtsp::TransportReply reply = rtsp::read_transport(answer);
        // The same test for TCP as for the video, but here a mismatch gives up the sound and not
        // the stream.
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
    // Packets are told apart by channel number alone. If the camera answers 0-1 for both tracks,
    // the audio's RTP channel 0 is also the video's and the two could not be separated.
    if (audio_rtp_channel_ == rtp_channel_ || audio_rtp_channel_ == video_rtcp_channel_) {
        audio_rtp_channel_ = audio_rtcp_channel_ = -1;
        settings_.sound->no_sound("the camera put the audio on the video's channels");
        return true;
    }
    // Announced last, once the channels are settled, so the sound feed does not hear of a track
    // that is then given up.
    settings_.sound->audio_track(audio);
    return true;
}

}  // namespace kavrel

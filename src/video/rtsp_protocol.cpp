/*
 * Turns the raw bytes and header texts of an RTSP connection into typed values. Received bytes go
 * through InterleavedReader: append stores them and next cuts off one packet or response at a
 * time, calling read_response for the latter. A caller then hands a response's parts on: the body
 * to find_video_track, the Transport header to read_transport, the Session header to session_id
 * and session_timeout_seconds, the WWW-Authenticate values to read_challenge. The fmtp, challenge
 * and transport readers share one splitter, parameters. State lives in InterleavedReader alone;
 * the free functions work on their arguments.
 */
#include "video/rtsp_protocol.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "onvif/base64.h"

namespace kavrel::rtsp {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter keeps bytes above 127 from reaching std::tolower as negative
    // values, which it does not accept.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Strips a trailing CR too, so a line cut at its LF comes out the same with either line end. The
// result is a view into the caller's text and lives no longer than that.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// `prefix` must already be in lower case: the text is lowered, the prefix is compared as it
// stands.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

std::optional<int> to_int(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be the number: "80a", " 80" and "" give nothing, and so does a value
    // that does not fit an int.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Undoes %XX escapes, so "p%40q" becomes "p@q". A "%" without two hex digits after it refuses the
// whole text rather than passing it on half decoded.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // from_chars stops at the first character that is no hex digit, so "%4g" parses as 4 but
        // ends one character short and is refused.
        if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// Base64 as cameras write it in sprop-*: padding may be missing.
std::optional<std::string> sprop_decode(std::string_view text) {
    std::string padded(trim(text));
    while (padded.size() % 4) padded += '=';
    return onvif::base64_decode(padded);
}

// Appends one parameter set in Annex B form, a four-byte start code and then the decoded NAL unit.
// A set that does not decode, or decodes to nothing, is left out and the others still count.
void add_parameter_set(std::vector<std::uint8_t>& out, std::string_view base64) {
    const auto nal = sprop_decode(base64);
    if (!nal || nal->empty()) return;
    static constexpr std::uint8_t kStart[] = {0, 0, 0, 1};
    out.insert(out.end(), std::begin(kStart), std::end(kStart));
    out.insert(out.end(), nal->begin(), nal->end());
}

// An absolute control replaces the base; a relative one is joined to it with one slash, so "live"
// with "track1" and "live/" with "/track1" both give "live/track1". This is plain text joining:
// the base's last path segment is kept, unlike in general URL resolution.
std::string resolve(const std::string& base, std::string_view control) {
    if (control.empty() || control == "*") return base;
    if (starts_with_nocase(control, "rtsp://") || starts_with_nocase(control, "rtsps://")) return std::string(control);
    std::string url = base;
    if (!url.empty() && url.back() != '/' && control.front() != '/') url += '/';
    if (!url.empty() && url.back() == '/' && control.front() == '/') url.pop_back();
    return url + std::string(control);
}

// key=value pairs of a challenge or fmtp line, values unquoted.
std::vector<std::pair<std::string, std::string>> parameters(std::string_view text, char separator) {
    // Pairs keep their order and repeated names stay. With ',' as separator, the text realm="a,
    // b", stale gives (realm, "a, b") and (stale, ""): a quoted value may hold the separator, and
    // a word without "=" gets an empty value, which read_transport relies on.
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == separator || text[i] == '\t')) ++i;
        const std::size_t name_start = i;
        while (i < text.size() && text[i] != '=' && text[i] != separator) ++i;
        const std::string name = lower(trim(text.substr(name_start, i - name_start)));
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && text[i] == ' ') ++i;
            if (i < text.size() && text[i] == '"') {
                const std::size_t close = text.find('"', i + 1);
                // A missing closing quote lets the value run to the end of the text.
                const std::size_t stop = close == std::string_view::npos ? text.size() : close;
                value = std::string(text.substr(i + 1, stop - i - 1));
                i = stop == text.size() ? stop : stop + 1;
            } else {
                // The value runs to the separator and not to another "=", so base64 padding stays
                // part of it.
                const std::size_t start = i;
                while (i < text.size() && text[i] != separator) ++i;
                value = std::string(trim(text.substr(start, i - start)));
            }
        }
        if (!name.empty()) out.emplace_back(name, value);
    }
    return out;
}

}  // namespace

// The port stays 554 when none is written. request_url is rebuilt from host, port and path, so it
// carries no user name or password and names the port even where the input did not.
std::optional<Address> parse_address(std::string_view url) {
    constexpr std::string_view kScheme = "rtsp://";
    if (!starts_with_nocase(url, kScheme)) return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    const std::size_t path_start = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, path_start);
    const std::string_view path = rest.substr(path_start);
    Address address;
    // The last "@" ends the user part, so an unescaped one in the password still parses:
    // "a:b@c@host" has the password "b@c".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        // The first ":" parts name and password, later ones belong to the password. Decoding comes
        // after the split, so %3A or %40 cannot move a border.
        const std::size_t colon = userinfo.find(':');
        const auto user = percent_decode(userinfo.substr(0, colon));
        const auto password =
            percent_decode(colon == std::string_view::npos ? std::string_view() : userinfo.substr(colon + 1));
        if (!user || !password) return std::nullopt;
        address.user = *user;
        address.password = *password;
    }
    std::string_view host = authority;
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        const auto port = to_int(authority.substr(colon + 1));
        // An empty or non-numeric port refuses the address instead of falling back to 554.
        if (!port || *port <= 0 || *port > 65535) return std::nullopt;
        address.port = *port;
        host = authority.substr(0, colon);
    }
    if (host.empty()) return std::nullopt;
    address.host = std::string(host);
    address.request_url = "rtsp://" + address.host + ":" + std::to_string(address.port) + std::string(path);
    return address;
}

// Names are compared as they stand, so `lower_name` has to be in lower case, as read_response
// stores them. An absent header and one with an empty value look the same to the caller.
std::string Response::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers)
        if (name == lower_name) return value;
    return {};
}

std::vector<std::string> Response::all(std::string_view lower_name) const {
    std::vector<std::string> out;
    for (const auto& [name, value] : headers)
        if (name == lower_name) out.push_back(value);
    return out;
}

// Writes to `response` and `used` on Complete alone, so after Incomplete the caller can try again
// from the same start with more bytes. The body counts as well: with a head of 120 bytes and
// Content-Length: 300 the result stays Incomplete until 420 bytes are held, and `used` is then
// 420.
ReadResult read_response(std::string_view bytes, Response& response, std::size_t& used) {
    constexpr std::string_view kVersion = "RTSP/1.0 ";
    // Bytes such as "RTS" may still grow into a response and wait; "REG" cannot and is refused at
    // once.
    if (bytes.size() < kVersion.size()) return kVersion.starts_with(bytes) ? ReadResult::Incomplete : ReadResult::Malformed;
    if (!bytes.starts_with(kVersion)) return ReadResult::Malformed;
    // The head ends at its first empty line. Lines end with CRLF or, as some firmwares write
    // them, a bare LF (ffmpeg and GStreamer read both).
    std::size_t end = std::string_view::npos, body_start = 0;
    for (std::size_t line = 0, lf; line <= kMaxHeader && (lf = bytes.find('\n', line)) != std::string_view::npos;
         line = lf + 1) {
        // `line` is where the current line starts: the line is empty when its LF stands right
        // there, or one byte on behind a CR.
        if (lf == line || (lf == line + 1 && bytes[line] == '\r')) {
            end = line;
            body_start = lf + 1;
            break;
        }
    }
    // Past kMaxHeader without an empty line, asking for more would only let the caller's buffer
    // grow.
    if (end == std::string_view::npos) return bytes.size() > kMaxHeader ? ReadResult::Malformed : ReadResult::Incomplete;
    // One line of the head, without its line end.
    const auto take_line = [](std::string_view& head) {
        const std::size_t lf = std::min(head.find('\n'), head.size());
        std::string_view line = head.substr(0, lf);
        head.remove_prefix(std::min(lf + 1, head.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        return line;
    };
    Response parsed;
    std::string_view head = bytes.substr(0, end);
    // The substr stays in range because the version prefix was matched above and holds no line
    // end.
    const std::string_view status_line = take_line(head).substr(kVersion.size());
    // The first three characters are the code and the rest is the reason: "404 Not Found" gives
    // 404 and "Not Found".
    const auto status = to_int(status_line.substr(0, std::min<std::size_t>(3, status_line.size())));
    if (!status || status_line.size() < 3 || *status < 100 || *status > 999) return ReadResult::Malformed;
    parsed.status = *status;
    parsed.reason = std::string(trim(status_line.substr(3)));
    while (!head.empty()) {
        const std::string_view line = take_line(head);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return ReadResult::Malformed;
        parsed.headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    std::size_t body_size = 0;
    if (const std::string length = parsed.header("content-length"); !length.empty()) {
        const auto value = to_int(length);
        // Checked before the size is used, so the caller is not left collecting a body that would
        // be refused in the end.
        if (!value || *value < 0 || static_cast<std::size_t>(*value) > kMaxBody) return ReadResult::Malformed;
        body_size = static_cast<std::size_t>(*value);
    }
    const std::size_t total = body_start + body_size;
    if (bytes.size() < total) return ReadResult::Incomplete;
    parsed.body = std::string(bytes.substr(body_start, body_size));
    response = std::move(parsed);
    used = total;
    return ReadResult::Complete;
}

// Reads the description line by line with at most one candidate track. An "m=video" line opens a
// candidate, an rtpmap with another codec drops it, and the next "m=" line after a kept one ends
// the search. The control and fmtp texts are just collected on the way and evaluated after the
// loop, so their order within the section does not matter.
std::optional<VideoTrack> find_video_track(std::string_view sdp, const std::string& base) {
    std::string session_control;
    bool in_media = false, in_video = false, done = false;
    std::optional<VideoTrack> track;
    std::string media_control;
    std::string fmtp;
    while (!sdp.empty() && !done) {
        const std::size_t next = std::min(sdp.find('\n'), sdp.size());
        const std::string_view line = trim(sdp.substr(0, next));
        sdp.remove_prefix(std::min(next + 1, sdp.size()));
        if (line.starts_with("m=")) {
            if (track) {
                done = true;
                break;
            }
            in_media = true;
            in_video = line.starts_with("m=video ");
            if (in_video) {
                // m=video <port> RTP/AVP <format>: the first format is the one played.
                std::vector<std::string_view> words;
                std::string_view rest = line.substr(2);
                while (!rest.empty()) {
                    const std::size_t space = std::min(rest.find(' '), rest.size());
                    if (space > 0) words.push_back(rest.substr(0, space));
                    rest.remove_prefix(std::min(space + 1, rest.size()));
                }
                if (words.size() >= 4) {
                    // In "m=video 0 RTP/AVP 96" the words are video, 0, RTP/AVP and 96, which puts
                    // the payload type at index 3; RTP gives it 7 bits.
                    if (const auto payload_type = to_int(words[3]); payload_type && *payload_type >= 0 && *payload_type < 128) {
                        track = VideoTrack{};
                        track->payload_type = *payload_type;
                    }
                }
                if (!track) in_video = false;
                // What a dropped video section left behind must not end up in this one.
                media_control.clear();
                fmtp.clear();
            }
            continue;
        }
        if (!line.starts_with("a=")) continue;
        const std::string_view attribute = line.substr(2);
        // Ahead of the first "m=" line a control belongs to the whole session and becomes the PLAY
        // address.
        if (!in_media && attribute.starts_with("control:")) {
            session_control = std::string(trim(attribute.substr(8)));
            continue;
        }
        if (!in_video || !track) continue;
        // The space closes the number: without it, payload type 9 would also match "rtpmap:96".
        const std::string prefix_rtpmap = "rtpmap:" + std::to_string(track->payload_type) + " ";
        const std::string prefix_fmtp = "fmtp:" + std::to_string(track->payload_type) + " ";
        if (attribute.starts_with("control:")) {
            media_control = std::string(trim(attribute.substr(8)));
        } else if (attribute.starts_with(prefix_rtpmap)) {
            const std::string encoding = lower(trim(attribute.substr(prefix_rtpmap.size())));
            if (encoding.starts_with("h264/")) track->codec = VideoTrack::Codec::H264;
            else if (encoding.starts_with("h265/") || encoding.starts_with("hevc/")) track->codec = VideoTrack::Codec::H265;
            else track.reset(), in_video = false;
        } else if (attribute.starts_with(prefix_fmtp)) {
            fmtp = std::string(attribute.substr(prefix_fmtp.size()));
        }
    }
    if (!track) return std::nullopt;
    // Without an rtpmap only the static types could say the codec, and none of them is H.264/H.265.
    if (track->payload_type < 96) return std::nullopt;
    for (const auto& [name, value] : parameters(fmtp, ';')) {
        if (track->codec == VideoTrack::Codec::H264 && name == "sprop-parameter-sets") {
            std::string_view sets = value;
            // H.264 lists its sets in one value, separated by commas; each gets a start code of
            // its own.
            while (!sets.empty()) {
                const std::size_t comma = std::min(sets.find(','), sets.size());
                add_parameter_set(track->parameter_sets, sets.substr(0, comma));
                sets.remove_prefix(std::min(comma + 1, sets.size()));
            }
        }
        if (track->codec == VideoTrack::Codec::H265 && (name == "sprop-vps" || name == "sprop-sps" || name == "sprop-pps"))
            add_parameter_set(track->parameter_sets, value);
    }
    if (track->codec == VideoTrack::Codec::H265) {
        // In the order the decoder needs them: VPS, SPS, PPS.
        std::vector<std::uint8_t> ordered;
        // The outer loop goes over the names, so the camera's order in the fmtp line has no
        // effect, and an absent name adds nothing.
        for (const char* name : {"sprop-vps", "sprop-sps", "sprop-pps"})
            for (const auto& [key, value] : parameters(fmtp, ';'))
                if (key == name) add_parameter_set(ordered, value);
        track->parameter_sets = std::move(ordered);
    }
    // Without a session control, or with "*", PLAY goes to the base itself.
    track->play_url = resolve(base, session_control);
    track->setup_url = resolve(base, media_control);
    return track;
}

std::string resolve_control(const std::string& base, std::string_view control) {
    return resolve(base, trim(control));
}

std::vector<std::pair<std::string, std::string>> fmtp_parameters(std::string_view text) {
    return parameters(text, ';');
}

Challenge read_challenge(const std::vector<std::string>& www_authenticate) {
    Challenge best;
    for (const std::string& header : www_authenticate) {
        const std::string_view text = trim(header);
        if (starts_with_nocase(text, "digest ")) {
            Challenge digest;
            digest.scheme = Challenge::Scheme::Digest;
            for (const auto& [name, value] : parameters(text.substr(7), ',')) {
                if (name == "realm") digest.realm = value;
                else if (name == "nonce") digest.nonce = value;
                else if (name == "opaque") digest.opaque = value;
                else if (name == "algorithm") digest.algorithm = value;
                else if (name == "qop") {
                    // The qop value is a list of its own, such as "auth,auth-int", which its
                    // quotes kept whole in the outer split. An offer of "auth-int" alone leaves
                    // qop_auth false.
                    for (const auto& [option, unused] : parameters(value, ','))
                        if (option == "auth") digest.qop_auth = true;
                }
            }
            const std::string algorithm = lower(digest.algorithm);
            // digest_authorization computes plain MD5, so a Digest with another algorithm or
            // without a nonce is passed over, and a Basic offer beside it can still be used.
            if (!digest.nonce.empty() && (algorithm.empty() || algorithm == "md5")) best = digest;
        } else if (starts_with_nocase(text, "basic") && best.scheme == Challenge::Scheme::None) {
            // Taken just while nothing is held yet; a usable Digest found later overwrites it, so
            // the order of the two headers does not matter.
            best.scheme = Challenge::Scheme::Basic;
            for (const auto& [name, value] : parameters(text.substr(5), ','))
                if (name == "realm") best.realm = value;
        }
    }
    return best;
}

TransportReply read_transport(std::string_view header) {
    TransportReply reply;
    header = trim(header.substr(0, std::min(header.find(','), header.size())));
    // "RTP/AVP/TCP;unicast;interleaved=0-1" splits into the bare names rtp/avp/tcp and unicast,
    // and interleaved with the value "0-1".
    for (const auto& [name, value] : parameters(header, ';')) {
        if (name == "rtp/avp/tcp") reply.over_tcp = true;
        if (name != "interleaved") continue;
        const std::size_t dash = value.find('-');
        const auto rtp = to_int(std::string_view(value).substr(0, std::min(dash, value.size())));
        const auto rtcp = dash == std::string::npos ? std::optional<int>(rtp ? *rtp + 1 : 0)
                                                    : to_int(std::string_view(value).substr(dash + 1));
        // The channel travels as one byte in front of each packet, hence the range. "300-301"
        // clears `readable` and leaves `interleaved` unset.
        if (!rtp || !rtcp || *rtp < 0 || *rtp > 255 || *rtcp < 0 || *rtcp > 255) {
            reply.readable = false;
            continue;
        }
        reply.interleaved = std::pair(*rtp, *rtcp);
    }
    return reply;
}

std::string session_id(const std::string& header) {
    return std::string(trim(std::string_view(header).substr(0, std::min(header.find(';'), header.size()))));
}

// A timeout of 0, a negative or an unreadable one counts as not given, so the result is at least
// 1.
int session_timeout_seconds(const std::string& header) {
    const std::size_t semicolon = header.find(';');
    if (semicolon == std::string::npos) return 60;
    for (const auto& [name, value] : parameters(std::string_view(header).substr(semicolon + 1), ';'))
        if (name == "timeout")
            if (const auto seconds = to_int(value); seconds && *seconds > 0) return *seconds;
    return 60;
}

// Gives back consumed bytes before adding new ones: by clearing when nothing is left unread,
// otherwise by moving the rest down once more than 64 KiB lies used in front, which spares a move
// per packet. Moving or reallocating the buffer invalidates payload spans that next handed out, so
// a packet has to be used up before more bytes are appended.
void InterleavedReader::append(std::span<const std::uint8_t> bytes) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 64 * 1024) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// Needed when the connection changes: half a packet of the old one would otherwise swallow the
// first bytes of the new one. The last response stays readable.
void InterleavedReader::clear() {
    buffer_.clear();
    start_ = 0;
}

// The first unread byte tells what follows. start_ moves past a packet or response once it is held
// whole; NeedMore consumes nothing, so the call can be repeated after an append.
InterleavedReader::Item InterleavedReader::next() {
    Item item;
    const std::uint8_t* data = buffer_.data() + start_;
    const std::size_t size = buffer_.size() - start_;
    if (size == 0) return item;
    if (data[0] == '$') {
        if (size < 4) return item;
        // The size is big-endian and leaves out the 4-byte prefix: the bytes 05 DC mean 1500, so
        // this packet takes up 1504.
        const std::size_t length = static_cast<std::size_t>(data[2]) << 8 | data[3];
        if (size < 4 + length) return item;
        item.kind = Kind::Packet;
        item.channel = data[1];
        item.payload = {data + 4, length};
        start_ += 4 + length;
        return item;
    }
    if (data[0] == 'R') {
        Response response;
        std::size_t used = 0;
        switch (read_response({reinterpret_cast<const char*>(data), size}, response, used)) {
        case ReadResult::Incomplete:
            return item;
        case ReadResult::Complete:
            item.kind = Kind::Response;
            item.status = response.status;
            // The item carries the status alone; the whole response waits here until another one
            // overwrites it.
            response_ = std::move(response);
            start_ += used;
            return item;
        case ReadResult::Malformed:
            break;
        }
    }
    // Neither: skip to the next "$" (a request from the camera, or bytes out of step).
    const void* dollar = std::memchr(data + 1, '$', size - 1);
    // The search began one byte on, so at least one byte is skipped and a caller's loop moves
    // forward. Without a "$" everything held is dropped.
    const std::size_t skip = dollar ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(dollar) - data) : size;
    start_ += skip;
    item.kind = Kind::Skipped;
    return item;
}

}  // namespace kavrel::rtsp

// The text side of an RTSP 1.0 client (RFC 2326) that plays one video track over the control
// connection: the address split into its parts, responses read from the bytes received, the
// session description's video track, the camera's sign-in challenge, and the connection's
// byte stream cut into responses and interleaved packets. No input here is trusted: every
// function reads bounded, and what it cannot read it reports as such.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::rtsp {

struct Address {
    std::string host;         // as written (an IPv4 address for the cameras here)
    int port = 554;
    std::string user;         // percent-decoded
    std::string password;     // percent-decoded
    std::string request_url;  // the address without its user part: what requests name
};
// Nothing for an address that is not rtsp://[user[:password]@]host[:port][/path].
std::optional<Address> parse_address(std::string_view url);

struct Response {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;
    // The first value of a header ("" when absent), and every value of one that may repeat.
    std::string header(std::string_view lower_name) const;
    std::vector<std::string> all(std::string_view lower_name) const;
};

// The largest response header and body accepted: a camera's answers are a few kilobytes.
constexpr std::size_t kMaxHeader = 64 * 1024;
constexpr std::size_t kMaxBody = 256 * 1024;

enum class ReadResult { Complete, Incomplete, Malformed };
// Reads one response from the start of `bytes`, its lines ended by CRLF or a bare LF; on
// Complete, `used` is its length.
ReadResult read_response(std::string_view bytes, Response& response, std::size_t& used);

struct VideoTrack {
    enum class Codec { H264, H265 } codec = Codec::H264;
    int payload_type = 0;
    std::string setup_url;  // where SETUP goes
    std::string play_url;   // where PLAY and the keep-alive go (the aggregate control)
    std::vector<std::uint8_t> parameter_sets;  // Annex B, from sprop-*
};
// The first H.264 or H.265 video track of a session description; nothing when it has none.
// `base`: Content-Base (or Content-Location, or the request address) for relative controls.
std::optional<VideoTrack> find_video_track(std::string_view sdp, const std::string& base);

// A media's control attribute made absolute against `base` ("*" or empty: the base itself).
std::string resolve_control(const std::string& base, std::string_view control);
// The name=value pairs of an fmtp attribute's parameters (after the payload type), unquoted.
std::vector<std::pair<std::string, std::string>> fmtp_parameters(std::string_view text);

struct Challenge {
    enum class Scheme { None, Basic, Digest } scheme = Scheme::None;
    std::string realm, nonce, opaque, algorithm;
    bool qop_auth = false;
};
// The strongest scheme among the WWW-Authenticate headers (Digest over Basic).
Challenge read_challenge(const std::vector<std::string>& www_authenticate);

// What a SETUP answer's Transport header says of the channels: over TCP or not, and the
// interleaved channels it names (RTP, RTCP; "interleaved=4" alone means 4-5). Only the first
// transport of a list counts. `readable` is false when the channels are not numbers 0-255.
struct TransportReply {
    bool over_tcp = false;
    std::optional<std::pair<int, int>> interleaved;
    bool readable = true;
};
TransportReply read_transport(std::string_view header);

// The response's seconds from "Session: id;timeout=N" (60 when it names none), and the id.
std::string session_id(const std::string& header);
int session_timeout_seconds(const std::string& header);

// Cuts the bytes received on the connection into interleaved packets ("$", channel, 16-bit
// size) and responses: a camera may send stream data before it answers (live555 sends an RTCP
// report ahead of its answer to PLAY), and answers keep-alives between packets. Bytes that are
// neither are skipped up to the next "$".
class InterleavedReader {
public:
    enum class Kind { Packet, Response, NeedMore, Skipped };
    struct Item {
        Kind kind = Kind::NeedMore;
        int channel = -1;
        std::span<const std::uint8_t> payload;  // valid until the next call
        int status = 0;                         // of a response
    };
    void append(std::span<const std::uint8_t> bytes);
    // The next item; NeedMore when the bytes held end in the middle of one.
    Item next();
    std::size_t held() const { return buffer_.size() - start_; }
    // The response last returned as an item, whole.
    const Response& response() const { return response_; }
    // Forgets what it holds (a new connection).
    void clear();

private:
    Response response_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
};

}  // namespace kavrel::rtsp

// Our own RTSP reader against the simulated camera and against a scripted server that answers
// what a camera might (loopback 127.0.17.x).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCryptographicHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "camera/families.h"
#include "sound/sound_feed.h"
#include "video/rtsp_frame_source.h"
#include "camsim_process.h"
#include "frame_code.h"
#include "scripted_rtsp_server.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::CaptureSettings;
using kavrel::RtspFrameSource;
using kavrel::testing::CamsimProcess;

using kavrel::testing::interleaved;
using kavrel::testing::ScriptedReply;
using kavrel::testing::ScriptedRtspServer;
using ScriptedServer = ScriptedRtspServer;
using Bytes = std::vector<std::uint8_t>;

// The request goes along to rtsp_ok with each answer, and the defaults leave an answer with no
// extra headers and no body, which is all PLAY and GET_PARAMETER get here.
std::string ok(const std::string& request, const std::string& headers = "", const std::string& body = "") {
    return kavrel::testing::rtsp_ok(request, headers, body);
}

// One H.264 track with payload type 96 and a 90 kHz clock; PictureStream writes the same type into
// its packets and counts time in the same clock, so the two must be changed together. The control
// address is relative, so the reader has to complete it before it can send SETUP.
const std::string kH264Description =
    "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";

// The client nonce and the request count are passed in and not made up inside, so the response is
// a fixed value that can be compared as text. A count of 1 must be written as eight hex digits,
// and the opaque value must come back unchanged.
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

// The password holds @, / and :, which have a meaning of their own in a URL. The simulator gets it
// raw and the reader gets it through generate_rtsp_url, so pictures come only if those characters
// survive the way.
TEST(RtspFrameSource, ReadsTheCamerasPicturesInOrderAndRefusesAWrongPasswordAtOnce) {
    CamsimProcess camera({.address = "127.0.17.1", .family = "ICSEE/XMeye", .password = "s3cr@t/:x", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    const std::atomic<bool> running{true};
    {
        RtspFrameSource source(*kavrel::generate_rtsp_url("ICSEE/XMeye", "127.0.17.1", "s3cr@t/:x"), CaptureSettings{});
        // Empty until the first picture: the reader may join at any number, so only the step of
        // one between neighbours is checked.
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
        // Without this check the test could pass on pictures that the GStreamer reader delivered.
        EXPECT_FALSE(source.reads_through_gstreamer());
    }
    RtspFrameSource wrong(*kavrel::generate_rtsp_url("ICSEE/XMeye", "127.0.17.1", "wrong"), CaptureSettings{});
    kavrel::Frame frame;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wrong.read(frame, error, running));
    // The Polish text shown to the user: "the camera did not accept the password".
    EXPECT_EQ(error, "kamera nie przyjęła hasła");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "not the open time-out";
}

// The server answers the whole opening but sends no picture, so the read stays in its opening
// until the open time-out ends it. The requests recorded meanwhile show the keep-alives.
TEST(RtspFrameSource, KeepsTheSessionAliveWithinItsTimeOut) {
    ScriptedServer server("127.0.17.2", [](const std::string& method, const std::string& request) {
        if (method == "OPTIONS") return ok(request, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER, TEARDOWN\r\n");
        if (method == "DESCRIBE")
            return ok(request, "Content-Base: rtsp://127.0.17.2:554/11/\r\nContent-Type: application/sdp\r\n",
                      kH264Description);
        // Only 4711 is the session's name; what follows the semicolon is a parameter and must not
        // be sent back, which the check for "Session: 4711" with the line end right behind it
        // makes sure of.
        if (method == "SETUP")
            return ok(request, "Session: 4711;timeout=2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
        return ok(request);  // PLAY, GET_PARAMETER: no pictures ever come
    });
    ASSERT_TRUE(server.bound());
    CaptureSettings settings;
    // With a keep-alive due every second, 3.5 s leave room for about three; the test asks for two,
    // so a slow machine does not fail it.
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
    // Four requests to open and two keep-alives. It must be an ASSERT, as the lines below index
    // into the list.
    ASSERT_GE(methods.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 4),
              (std::vector<std::string>{"OPTIONS", "DESCRIBE", "SETUP", "PLAY"}));
    // The relative control address trackID=1 is joined to the Content-Base of the DESCRIBE answer,
    // whose closing slash is kept.
    EXPECT_EQ(requests[2].substr(0, requests[2].find("\r\n")), "SETUP rtsp://127.0.17.2:554/11/trackID=1 RTSP/1.0");
    EXPECT_NE(requests[2].find("Transport: RTP/AVP/TCP;unicast;interleaved=0-1"), std::string::npos);
    // Every second (half the session's time-out) a keep-alive in the session.
    EXPECT_EQ(methods[4], "GET_PARAMETER");
    EXPECT_NE(requests[4].find("Session: 4711\r\n"), std::string::npos);
    // The URL holds a user and a password, but this server never answers 401, so even the last
    // request must go out unsigned.
    EXPECT_EQ(requests.back().find("Authorization"), std::string::npos) << "no password unless asked";
}

TEST(RtspFrameSource, ACameraItCannotReadGoesToTheGStreamerReader) {
    // A stream of JPEG pictures: a track this reader does not take.
    ScriptedServer server("127.0.17.3", [](const std::string& method, const std::string& request) {
        // Payload type 26 is JPEG by the standard RTP table, so the description needs no rtpmap
        // line to name the codec.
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
    // One call covers both readers: ours finds no track it can take and hands over, then
    // GStreamer's fails as well because SETUP gets an empty answer. That is why the read fails
    // although the hand-over has taken place.
    EXPECT_FALSE(source.read(frame, error, running));
    EXPECT_TRUE(source.reads_through_gstreamer());
    EXPECT_FALSE(error.empty());
    std::size_t describes = 0;
    // rfind with position 0 tests only whether the request begins with the word, and the true or
    // false is added as 1 or 0.
    for (const auto& r : server.requests()) describes += r.rfind("DESCRIBE", 0) == 0;
    EXPECT_GE(describes, 2u) << "GStreamer's reader asked the camera too";
}

// One 64x64 picture coded by the real ffmpeg (a key frame with its parameter sets), as its
// NAL units: a camera's stream is that picture again and again.
const std::vector<Bytes>& picture_nal_units() {
    // A static local: ffmpeg runs once for the whole test process, at the first call. A failure is
    // kept too, as an empty list, so each test that needs pictures first asserts that the list is
    // not empty.
    static const std::vector<Bytes> units = [] {
        // The process number keeps test processes that run side by side from writing to the same
        // file.
        const auto file = std::filesystem::temp_directory_path() / ("kavrel-rtsp-" + std::to_string(::getpid()) + ".h264");
        // The raw h264 output separates its NAL units by start codes, which is what the cutting
        // below relies on. With -nostdin ffmpeg leaves the terminal alone, and -y overwrites a
        // file left under the same name without asking.
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x3366cc:s=64x64:r=25 -frames:v 1 "
                                    "-c:v libx264 -profile:v baseline -tune zerolatency -f h264 '" + file.string() + "'";
        std::vector<Bytes> out;
        if (std::system(command.c_str()) != 0) return out;
        std::ifstream in(file, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::filesystem::remove(file);
        // Cut at the start codes (00 00 01, with or without a leading zero).
        std::size_t at = 0;
        // Returns the index of the first zero of 00 00 01, or the size of the data when there is
        // none, which also ends the loop below. Writing i + 2 < size and not i < size - 2 keeps
        // data shorter than two bytes from wrapping below zero.
        const auto next_start = [&](std::size_t from) {
            for (std::size_t i = from; i + 2 < bytes.size(); ++i)
                if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i;
            return bytes.size();
        };
        // For 00 00 00 01 67 the search finds index 1, so the unit begins at 4. If the next 00 00
        // 00 01 starts at 10, the search finds 11, and the zero at 10 is trimmed, so the unit ends
        // before 10.
        for (at = next_start(0); at < bytes.size();) {
            const std::size_t begin = at + 3;
            std::size_t stop = next_start(begin);
            // Stored before stop is moved back over the zeros, so the next round begins exactly at
            // the start code. The trimming loses nothing of the unit, as a NAL unit does not end
            // in a zero byte.
            at = stop;
            while (stop > begin && bytes[stop - 1] == 0) --stop;
            out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                             bytes.begin() + static_cast<std::ptrdiff_t>(stop));
        }
        return out;
    }();
    return units;
}

// The picture as RTP packets on an interleaved channel, one NAL unit a packet, 25 a second.
class PictureStream {
public:
    explicit PictureStream(int channel) : channel_(channel) {}
    // Returns one whole picture as a run of interleaved packets and moves the counters on, so two
    // calls give two successive pictures and the order of calls is the order of the stream. The
    // channel must be the one the server's SETUP answer leads the reader to expect.
    std::string next() {
        std::string out;
        const auto& units = picture_nal_units();
        for (std::size_t i = 0; i < units.size(); ++i) {
            // The marker bit goes on the last packet of the picture and tells the receiver that it
            // is complete. Where a single picture is sent and nothing follows, no later timestamp
            // could show that.
            const bool last = i + 1 == units.size();
            // Version 2 without extras, then marker and payload type 96 (0xe0 on the last packet,
            // 0x60 before it), then sequence number and timestamp with the high byte first. The
            // last four bytes are the source's number, the same one that sender_report uses.
            const std::uint8_t header[12] = {0x80, static_cast<std::uint8_t>((last ? 0x80 : 0) | 96),
                                             static_cast<std::uint8_t>(sequence_ >> 8), static_cast<std::uint8_t>(sequence_),
                                             static_cast<std::uint8_t>(timestamp_ >> 24),
                                             static_cast<std::uint8_t>(timestamp_ >> 16),
                                             static_cast<std::uint8_t>(timestamp_ >> 8), static_cast<std::uint8_t>(timestamp_),
                                             0x12, 0x34, 0x56, 0x78};
            // Each NAL unit travels whole, without being split. That works because a plain 64x64
            // picture is tiny; the length of an interleaved packet has only 16 bits, so a larger
            // picture would need fragments.
            Bytes packet(sizeof header + units[i].size());
            std::copy(std::begin(header), std::end(header), packet.begin());
            std::copy(units[i].begin(), units[i].end(), packet.begin() + sizeof header);
            out += interleaved(channel_, packet);
            // Counts packets, not pictures: a gap would look like a lost packet to the reader. At
            // 65535 the 16-bit number wraps to 0, as RTP expects.
            ++sequence_;
        }
        // 90000 ticks a second divided by 25 pictures; the packets of one picture share one
        // timestamp.
        timestamp_ += 3600;
        return out;
    }

private:
    int channel_;
    std::uint16_t sequence_ = 1000;
    // The same as the RTP time in sender_report (0x00015f90 is 90000), so a report and the first
    // picture agree.
    std::uint32_t timestamp_ = 90000;
};

// An RTCP sender report, as live555 sends one on the RTCP channel as soon as it plays.
std::string sender_report(int channel) {
    // 28 bytes: the length field holds the number of 32-bit words less one, so 28 / 4 - 1 gives 6.
    // The sender's number, the wall clock, the RTP time and two zero counters follow.
    return interleaved(channel, {0x80, 200, 0x00, 0x06, 0x12, 0x34, 0x56, 0x78, 0xe8, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x01, 0x5f, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}

// The answers of a camera that needs no password, up to PLAY; `setup_transport` is what its
// SETUP answer says.
ScriptedReply plain_camera(const std::string& method, const std::string& request, const std::string& setup_transport) {
    // GET_PARAMETER is among the announced methods, so the reader's first keep-alive uses it; the
    // keep-alive tests build on that.
    if (method == "OPTIONS") return ok(request, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER, TEARDOWN\r\n");
    if (method == "DESCRIBE") return ok(request, "Content-Type: application/sdp\r\n", kH264Description);
    // With a time-out of 60 s no keep-alive falls due in the short tests that use this answer;
    // tests about keep-alives answer SETUP themselves with a shorter one.
    if (method == "SETUP") return ok(request, "Session: 77;timeout=60\r\nTransport: " + setup_transport + "\r\n");
    return ok(request);
}

// An ASSERT that fails in here returns from this helper only, and the calling test goes on with
// its own checks. Reading through GStreamer counts as a failure, as the pictures should come from
// our reader.
void expect_pictures(RtspFrameSource& source, int count) {
    const std::atomic<bool> running{true};
    for (int i = 0; i < count; ++i) {
        kavrel::Frame frame;
        std::string error;
        ASSERT_TRUE(source.read(frame, error, running)) << "picture " << i << ": " << error;
        EXPECT_EQ(frame.source_width(), 64);
        EXPECT_EQ(frame.source_height(), 64);
    }
    EXPECT_FALSE(source.reads_through_gstreamer());
}

TEST(RtspFrameSource, ReadsOnTheChannelsTheSetupAnswerNamesOrOnItsOwnWhenItNamesNone) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    struct Case {
        const char* address;
        const char* transport;
        int rtp_channel;
    };
    // The reader asks for channels 0-1 both times. In the first case the answer names none, so the
    // pictures come on 0; in the second it names 4-5, so they come on 4 and a reader that kept to
    // its own choice would see nothing.
    for (const Case& c : {Case{"127.0.17.4", "RTP/AVP/TCP;unicast", 0},
                          Case{"127.0.17.5", "RTP/AVP/TCP;unicast;interleaved=4-5;ssrc=12345678", 4}}) {
        SCOPED_TRACE(c.transport);
        // Declared before the server because its functions hold references to them: locals are
        // destroyed in reverse order, so these outlive it.
        PictureStream pictures(c.rtp_channel);
        int sent = 0;
        ScriptedServer server(
            c.address,
            [&](const std::string& method, const std::string& request) { return plain_camera(method, request, c.transport); },
            [&] {
                // A report now and then on the channel after the pictures', as cameras send them.
                return (sent++ % 25 == 0 ? sender_report(c.rtp_channel + 1) : std::string()) + pictures.next();
            });
        ASSERT_TRUE(server.bound());
        CaptureSettings settings;
        settings.open_timeout = 5000ms;
        RtspFrameSource source(std::string("rtsp://admin:x@") + c.address + ":554/11", settings);
        expect_pictures(source, 5);
        const auto requests = server.requests();
        ASSERT_GE(requests.size(), 3u);
        // The request is the same in both cases, which shows that channel 4 was the camera's
        // choice and not something the reader asked for.
        EXPECT_NE(requests[2].find("Transport: RTP/AVP/TCP;unicast;interleaved=0-1"), std::string::npos);
    }
}

TEST(RtspFrameSource, TakesStreamDataThatComesBeforeTheAnswerToPlay) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    // As live555 answers: an RTCP report first, here also a whole picture, then the 200; no
    // pictures after it, so the one read can only be the one that came first.
    PictureStream pictures(0);
    ScriptedServer server("127.0.17.6", [&](const std::string& method, const std::string& request) {
        // The report, the picture and the 200 leave as one reply, so the reader meets packets
        // while it still waits for its answer. If it threw them away, nothing would be left to
        // read, as this server has no stream function.
        if (method == "PLAY") return ScriptedReply(sender_report(1) + pictures.next() + ok(request, "Session: 77\r\n"));
        return plain_camera(method, request, "RTP/AVP/TCP;unicast;interleaved=0-1");
    });
    ASSERT_TRUE(server.bound());
    CaptureSettings settings;
    settings.open_timeout = 5000ms;
    RtspFrameSource source("rtsp://admin:x@127.0.17.6:554/11", settings);
    expect_pictures(source, 1);
}

// An answer as firmwares write it that end every line with a bare line feed (the body, a
// session description, written so already).
std::string with_bare_line_feeds(const std::string& answer) {
    // The answer must hold the blank line that ends its head. The body is left as it is: shortened
    // here, it would no longer have the length it had when the head was written.
    const std::size_t head_end = answer.find("\r\n\r\n") + 4;
    std::string head = answer.substr(0, head_end);
    // Takes out the carriage return and keeps the line feed, then searches again from the start
    // until no pair is left: "A\r\n\r\n" becomes "A\n\n".
    for (std::size_t at; (at = head.find("\r\n")) != std::string::npos;) head.erase(at, 1);
    return head + answer.substr(head_end);
}

// Every answer goes through with_bare_line_feeds, those to the keep-alives too, so the reader has
// to find the end of a head without a carriage return both while opening and between packets.
TEST(RtspFrameSource, ReadsACameraWhoseAnswersEndTheirLinesWithBareLineFeeds) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    const std::string description = "v=0\nm=video 0 RTP/AVP 96\na=rtpmap:96 H264/90000\na=control:trackID=1\n";
    PictureStream pictures(0);
    ScriptedServer server(
        "127.0.17.17",
        [&](const std::string& method, const std::string& request) -> ScriptedReply {
            if (method == "DESCRIBE")
                return with_bare_line_feeds(ok(request, "Content-Type: application/sdp\r\n", description));
            if (method == "SETUP")
                return with_bare_line_feeds(
                    ok(request, "Session: 6;timeout=2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
            // SETUP has been answered above, so the empty transport is not used here.
            return with_bare_line_feeds(plain_camera(method, request, "").bytes);
        },
        [&] { return ScriptedReply(pictures.next()); });
    ASSERT_TRUE(server.bound());
    CaptureSettings settings;
    settings.open_timeout = 5000ms;
    RtspFrameSource source("rtsp://admin:x@127.0.17.17:554/11", settings);
    kavrel::testing::StdoutCapture console;
    const std::atomic<bool> running{true};
    const auto start = std::chrono::steady_clock::now();
    // Past two keep-alives, whose answers come between the pictures.
    while (std::chrono::steady_clock::now() - start < 2500ms) {
        kavrel::Frame frame;
        std::string error;
        ASSERT_TRUE(source.read(frame, error, running)) << error;
        EXPECT_EQ(frame.source_width(), 64);
    }
    EXPECT_FALSE(source.reads_through_gstreamer());
    // An answer whose end the reader missed would swallow the packets behind it or pass for a
    // keep-alive without an answer; a second connection or a line on the console would give that
    // away.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(console.text().find("keep-alive"), std::string::npos) << console.text();
}

// Digest as a camera checks it (no qop): the response over the nonce it now holds.
std::string field_of(const std::string& request, const std::string& name) {
    // Gives the text between the quotes, or an empty string when the field is missing. The first
    // match counts, even the tail of a longer name, so the names asked for must not end another
    // field's name earlier in the request. For nonce="k1" the value begins 5 + 2 characters after
    // the match.
    const auto at = request.find(name + "=\"");
    if (at == std::string::npos) return {};
    const auto begin = at + name.size() + 2;
    return request.substr(begin, request.find('"', begin) - begin);
}

// toHex writes small letters, the form in which Digest puts the hashes into the next hash;
// capitals would give another result.
std::string md5_hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

// Works the response out anew and compares, so a wrong password, method or nonce each makes it
// fail. A request signed with an older nonce is turned down before any hashing.
bool signed_with(const std::string& request, const std::string& method, const std::string& nonce) {
    if (request.find("Authorization: Digest ") == std::string::npos || field_of(request, "nonce") != nonce) return false;
    // User, realm and password: the realm must match the one in unauthorized, the other two the
    // URLs of the tests that sign in.
    const std::string ha1 = md5_hex("admin:IPCAM:pw");
    const std::string ha2 = md5_hex(method + ":" + field_of(request, "uri"));
    return field_of(request, "response") == md5_hex(ha1 + ":" + nonce + ":" + ha2);
}

// stale=TRUE tells the client that only its nonce is out of date, so it should sign again with the
// new one. Without it, a 401 to a signed request means that the password was not accepted.
std::string unauthorized(const std::string& request, const std::string& nonce, bool stale) {
    return "RTSP/1.0 401 Unauthorized\r\nCSeq: " + kavrel::testing::cseq_of(request) +
           "\r\nWWW-Authenticate: Digest realm=\"IPCAM\", nonce=\"" + nonce + "\"" + (stale ? ", stale=TRUE" : "") +
           "\r\n\r\n";
}

TEST(RtspFrameSource, SignsTheKeepAliveAnewWhenTheCameraRenewsItsNonce) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    // A 10 s session whose nonce the camera renews every 8 s; a request signed with an old
    // nonce is refused (stale=TRUE and the new one), and the session ends when 10 s pass
    // without a request the camera accepted.
    const auto started = std::chrono::steady_clock::now();
    // Dividing one duration by another gives a whole number, so the nonce is n0 for the first 8 s,
    // n1 up to 16 s, n2 up to 24 s and n3 after that.
    const auto nonce_now = [&] {
        return "n" + std::to_string((std::chrono::steady_clock::now() - started) / 8s);
    };
    auto last_accepted = started;
    // Atomic because the server's answer function counts while the test reads the totals.
    std::atomic<int> stale_answers{0}, accepted_after_renewal{0};
    PictureStream pictures(0);
    ScriptedServer server(
        "127.0.17.7",
        [&](const std::string& method, const std::string& request) -> ScriptedReply {
            const std::string nonce = nonce_now();
            if (!signed_with(request, method, nonce)) {
                // A request without any signature is the normal first question and gets a plain
                // 401; one that is signed but not valid is told that its nonce is stale, and only
                // those are counted.
                const bool stale = request.find("Authorization") != std::string::npos;
                if (stale) ++stale_answers;
                return unauthorized(request, nonce, stale);
            }
            // Reached by accepted requests alone. A refused keep-alive does not extend the
            // session, so the reader must repeat it signed with the new nonce or the pictures
            // stop.
            last_accepted = std::chrono::steady_clock::now();
            if (nonce != "n0") ++accepted_after_renewal;
            if (method == "DESCRIBE") return ok(request, "Content-Type: application/sdp\r\n", kH264Description);
            if (method == "SETUP")
                return ok(request, "Session: 99;timeout=10\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
            if (method == "OPTIONS") return ok(request, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER\r\n");
            return ok(request, "Session: 99;timeout=10\r\n");
        },
        [&]() -> ScriptedReply {
            if (std::chrono::steady_clock::now() - last_accepted > 10s) return std::string();  // session over
            return pictures.next();
        });
    ASSERT_TRUE(server.bound());
    RtspFrameSource source("rtsp://admin:pw@127.0.17.7:554/11", CaptureSettings{});
    const std::atomic<bool> running{true};
    int read = 0;
    // With a keep-alive every 5 s (half of the 10 s), those at about 10 s and 20 s meet a new
    // nonce. The renewal at 24 s may come too late for another, so the counts below ask for two.
    while (std::chrono::steady_clock::now() - started < 25s) {
        kavrel::Frame frame;
        std::string error;
        ASSERT_TRUE(source.read(frame, error, running)) << "after " << read << " pictures: " << error;
        ++read;
    }
    EXPECT_EQ(server.connections(), 1) << "no reconnect";
    // Renewed at 8, 16 and 24 s; the keep-alives after them go out with the old nonce first.
    EXPECT_GE(stale_answers, 2);
    EXPECT_GE(accepted_after_renewal, 2);
}

// An answer to a keep-alive (a request in the session, after PLAY) with `status`, or 200.
ScriptedReply keep_alive_answer(const std::string& request, int status) {
    // The words after 454 are the ones the console line is compared with. The 401 carries the same
    // nonce k1 each time and no stale mark, so signing anew cannot help.
    if (status == 200) return ok(request);
    if (status == 401) return unauthorized(request, "k1", false);
    return "RTSP/1.0 " + std::to_string(status) + (status == 454 ? " Session Not Found" : " Refused") +
           "\r\nCSeq: " + kavrel::testing::cseq_of(request) + "\r\n\r\n";
}

bool in_session(const std::string& request) {
    // PLAY is also sent within the session but is no keep-alive, so it is left out. The number
    // must be the one that keep_alive_camera gives in its SETUP answer.
    return request.find("Session: 5\r\n") != std::string::npos && request.rfind("PLAY", 0) != 0;
}

// A camera with a 2 s session (a keep-alive every second) that answers the keep-alives in the
// session with these statuses.
ScriptedServer::Answer keep_alive_camera(int get_parameter, int options) {
    // The statuses are captured by value, as the function returned outlives this call.
    return [=](const std::string& method, const std::string& request) -> ScriptedReply {
        if (method == "GET_PARAMETER") return keep_alive_answer(request, get_parameter);
        // The OPTIONS that opens the connection has no session yet and must be answered normally
        // by plain_camera, or the stream would not start at all.
        if (method == "OPTIONS" && in_session(request)) return keep_alive_answer(request, options);
        if (method == "SETUP")
            return ok(request, "Session: 5;timeout=2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
        return plain_camera(method, request, "");
    };
}

TEST(RtspFrameSource, AKeepAliveTheCameraRefusesEndsTheReadAtOnceWithAConsoleLine) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    // The answers that say the session is gone: 454, to the first keep-alive or to the other
    // method tried after a refusal, and 401 to a keep-alive signed anew.
    struct Case {
        const char* address;
        int get_parameter, options;  // what the camera answers each in the session
        const char* error;
        const char* console;
    };
    // In the first case GET_PARAMETER itself gets the 454, so OPTIONS plays no part. In the second
    // the 403 makes the reader try OPTIONS, which brings the 454. In the third it signs the
    // keep-alive, is refused again and reports the password. The first two texts mean "the camera
    // rejected the session keep-alive".
    for (const Case& c : {Case{"127.0.17.8", 454, 200, "kamera odrzuciła podtrzymanie sesji: 454", "keep-alive 454 Session Not Found"},
                          Case{"127.0.17.11", 403, 454, "kamera odrzuciła podtrzymanie sesji: 454", "keep-alive 454 Session Not Found"},
                          Case{"127.0.17.12", 401, 401, "kamera nie przyjęła hasła", "keep-alive 401 Unauthorized"}}) {
        SCOPED_TRACE(c.address);
        PictureStream pictures(0);
        ScriptedServer server(
            c.address,
            keep_alive_camera(c.get_parameter, c.options),
            [&] { return ScriptedReply(pictures.next()); });
        ASSERT_TRUE(server.bound());
        CaptureSettings settings;
        settings.read_timeout = 30s;  // the refusal, not the time-out, must end the read
        RtspFrameSource source(std::string("rtsp://admin:pw@") + c.address + ":554/11", settings);
        kavrel::testing::StdoutCapture console;
        const std::atomic<bool> running{true};
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        kavrel::Frame frame;
        // Pictures flow until the refusal, so some reads succeed first. The limit of 20 s lies
        // below the read time-out of 30 s, so an unnoticed refusal fails here and is not mistaken
        // for a time-out.
        while (source.read(frame, error, running))
            ASSERT_LT(std::chrono::steady_clock::now() - start, 20s) << "the refused keep-alive went unnoticed";
        EXPECT_EQ(error, c.error);
        EXPECT_NE(console.text().find(c.console), std::string::npos) << console.text();
    }
}

TEST(RtspFrameSource, KeepAlivesTheCameraRefusesOtherwiseLeaveAFlowingStreamAlone) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    // Any request in the session renews it, answered or refused: a camera that refuses the
    // keep-alive (GET_PARAMETER first, then OPTIONS) while its pictures come has not lost the
    // session. Only the read time-out may end it.
    struct Case {
        const char* address;
        int get_parameter, options;
    };
    // Refusals of several kinds: both methods forbidden, both failing in the camera, one refused
    // and the other accepted, and two different statuses. None of them is 454 or 401, the answers
    // that do end a read.
    for (const Case& c : {Case{"127.0.17.13", 403, 403}, Case{"127.0.17.14", 500, 500}, Case{"127.0.17.15", 400, 200},
                          Case{"127.0.17.16", 404, 455}}) {
        SCOPED_TRACE(std::string(c.address) + ": GET_PARAMETER " + std::to_string(c.get_parameter) + ", OPTIONS " +
                     std::to_string(c.options));
        PictureStream pictures(0);
        ScriptedServer server(
            c.address,
            keep_alive_camera(c.get_parameter, c.options),
            [&] { return ScriptedReply(pictures.next()); });
        ASSERT_TRUE(server.bound());
        RtspFrameSource source(std::string("rtsp://admin:x@") + c.address + ":554/11", CaptureSettings{});
        kavrel::testing::StdoutCapture console;
        const std::atomic<bool> running{true};
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < 4500ms) {  // four keep-alive periods
            kavrel::Frame frame;
            std::string error;
            ASSERT_TRUE(source.read(frame, error, running)) << error;
        }
        EXPECT_EQ(server.connections(), 1) << "no reconnect";
        EXPECT_EQ(console.text().find("keep-alive"), std::string::npos) << console.text();
        // The other method tried at once, and keep-alives still sent every second.
        std::vector<std::string> keep_alives;
        for (const auto& r : server.requests())
            if (in_session(r)) keep_alives.push_back(r.substr(0, r.find(' ')));
        // The first period alone brings two, GET_PARAMETER and OPTIONS; the rest must come from
        // later periods, so a reader that gave up after the first refusal would fail.
        ASSERT_GE(keep_alives.size(), 4u);
        EXPECT_EQ(keep_alives[0], "GET_PARAMETER");
        EXPECT_EQ(keep_alives[1], "OPTIONS");
    }
}

// plain_camera announces GET_PARAMETER and the answer to it is 501. Unlike a refusal with another
// status, this settles the matter: the reader must not try the method a second time.
TEST(RtspFrameSource, KeepsAliveWithOptionsWhenTheCameraDoesNotServeTheGetParameterItAnnounces) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    PictureStream pictures(0);
    ScriptedServer server(
        "127.0.17.10",
        [&](const std::string& method, const std::string& request) -> ScriptedReply {
            if (method == "GET_PARAMETER")
                return "RTSP/1.0 501 Not Implemented\r\nCSeq: " + kavrel::testing::cseq_of(request) + "\r\n\r\n";
            if (method == "SETUP")
                return ok(request, "Session: 5;timeout=2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
            // The OPTIONS sent in the session gets a plain 200 here, so the reader has a
            // keep-alive that works.
            return plain_camera(method, request, "");
        },
        [&] { return ScriptedReply(pictures.next()); });
    ASSERT_TRUE(server.bound());
    RtspFrameSource source("rtsp://admin:x@127.0.17.10:554/11", CaptureSettings{});
    const std::atomic<bool> running{true};
    const auto start = std::chrono::steady_clock::now();
    // Keep-alives fall due at about 1, 2 and 3 s; the 3 asked for below leave room, as the first
    // period already sends both methods.
    while (std::chrono::steady_clock::now() - start < 3500ms) {
        kavrel::Frame frame;
        std::string error;
        ASSERT_TRUE(source.read(frame, error, running)) << error;
    }
    // A keep-alive every second: GET_PARAMETER once, then OPTIONS in the session.
    std::vector<std::string> keep_alives;
    for (const auto& r : server.requests())
        if (r.find("Session: 5\r\n") != std::string::npos && r.rfind("PLAY", 0) != 0)
            keep_alives.push_back(r.substr(0, r.find(' ')));
    ASSERT_GE(keep_alives.size(), 3u);
    EXPECT_EQ(keep_alives[0], "GET_PARAMETER");
    EXPECT_EQ(std::count(keep_alives.begin(), keep_alives.end(), "GET_PARAMETER"), 1);
    EXPECT_EQ(server.connections(), 1);
}

TEST(RtspFrameSource, SignsInOnANewConnectionWhenTheCameraClosesItWithIts401) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    PictureStream pictures(0);
    ScriptedServer server(
        "127.0.17.9",
        [&](const std::string& method, const std::string& request) -> ScriptedReply {
            // The second value has the server close the connection once the 401 is sent. The nonce
            // v1 stays the same over all connections, so the reader can use it on the next one.
            if (!signed_with(request, method, "v1")) return {unauthorized(request, "v1", false), true};
            return plain_camera(method, request, "RTP/AVP/TCP;unicast;interleaved=0-1");
        },
        [&] { return ScriptedReply(pictures.next()); });
    ASSERT_TRUE(server.bound());
    CaptureSettings settings;
    settings.open_timeout = 5000ms;
    RtspFrameSource source("rtsp://admin:pw@127.0.17.9:554/11", settings);
    expect_pictures(source, 3);
    const auto requests = server.requests_by_connection();
    ASSERT_GE(requests.size(), 2u);
    // The first request goes out unsigned on connection 1. The second is already on connection 2,
    // starts again at OPTIONS and is signed with the nonce from the first, so the reader must keep
    // the challenge beyond the connection that brought it.
    EXPECT_EQ(requests[0].first, 1);
    EXPECT_EQ(requests[0].second.find("Authorization"), std::string::npos);
    EXPECT_EQ(requests[1].first, 2);
    EXPECT_EQ(requests[1].second.rfind("OPTIONS ", 0), 0u);
    EXPECT_TRUE(signed_with(requests[1].second, "OPTIONS", "v1"));
    // Had the reader come back unsigned, it would have met the 401 and the close again, and a
    // third connection would be needed.
    EXPECT_EQ(server.connections(), 2);
}

// What a reader told the sound.
class RecordingFeed : public kavrel::SoundFeed {
public:
    // The calls come while the reader works and the tests look at the lists with the source still
    // alive, so each recording method takes the mutex, and the tests take it before they read.
    void audio_track(const kavrel::sound::AudioTrack& track) override {
        const std::lock_guard lock(mutex);
        tracks.push_back(track);
    }
    void no_sound(const std::string& why) override {
        const std::lock_guard lock(mutex);
        reasons.push_back(why);
    }
    void audio_packet(std::span<const std::uint8_t> rtp) override {
        const std::lock_guard lock(mutex);
        // Copied, because a span does not own its bytes and they may be gone once the call
        // returns.
        audio_bytes.emplace_back(rtp.begin(), rtp.end());
    }
    void rtcp(kavrel::sound::Track track, std::span<const std::uint8_t>) override {
        const std::lock_guard lock(mutex);
        (track == kavrel::sound::Track::Audio ? audio_reports : video_reports)++;
    }
    void picture(std::uint32_t rtp_timestamp) override {
        const std::lock_guard lock(mutex);
        pictures.push_back(rtp_timestamp);
    }
    // This reader passes RTP timestamps on, so a call with a time in its place is an error;
    // ADD_FAILURE marks the test as failed and lets it run on.
    void timed_audio_packet(std::span<const std::uint8_t>, double) override { ADD_FAILURE() << "our reader gives timestamps"; }
    void timed_picture(double) override { ADD_FAILURE() << "our reader gives timestamps"; }
    std::mutex mutex;
    std::vector<kavrel::sound::AudioTrack> tracks;
    std::vector<std::string> reasons;
    std::vector<Bytes> audio_bytes;
    int audio_reports = 0, video_reports = 0;
    std::vector<std::uint32_t> pictures;
};

// The audio comes second, as A-law at 8000 samples a second, and its control address trackID=2 is
// what sound_camera recognizes the audio SETUP by.
const std::string kWithSound = kH264Description + "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:trackID=2\r\n";

std::string audio_packet(int channel, std::uint32_t timestamp) {
    // Payload type 8 as in kWithSound, without the marker. Only the timestamp differs between
    // packets; the sequence number stays 1, so the tests can count packets but not check their
    // order.
    Bytes packet = {0x80, 8, 0, 1, static_cast<std::uint8_t>(timestamp >> 24), static_cast<std::uint8_t>(timestamp >> 16),
                    static_cast<std::uint8_t>(timestamp >> 8), static_cast<std::uint8_t>(timestamp), 0, 0, 0, 9};
    // 160 samples of one byte each are 20 ms at 8000 a second; 0xd5 is A-law for near silence.
    packet.resize(packet.size() + 160, 0xd5);
    return interleaved(channel, packet);
}

// A camera with sound whose answer to the audio SETUP is `audio_setup` (or that closes the
// connection when it is empty).
ScriptedServer::Answer sound_camera(std::string audio_setup) {
    return [audio_setup](const std::string& method, const std::string& request) -> ScriptedReply {
        if (method == "DESCRIBE") return ok(request, "Content-Type: application/sdp\r\n", kWithSound);
        // Both conditions are needed: the video's SETUP must go on to plain_camera, or no picture
        // would come.
        if (method == "SETUP" && request.find("trackID=2") != std::string::npos) {
            if (audio_setup.empty()) return ScriptedReply("");
            // The session and the channels stand in a refusal too, so a reader has to go by the
            // status and must not take the channels for granted.
            return ScriptedReply("RTSP/1.0 " + audio_setup + "\r\nCSeq: " + kavrel::testing::cseq_of(request) +
                                 "\r\nSession: 77\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n\r\n");
        }
        return plain_camera(method, request, "RTP/AVP/TCP;unicast;interleaved=0-1");
    };
}

TEST(RtspFrameSourceSound, TakesTheAudioTrackOnChannelsOfItsOwnBesideThePicture) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    PictureStream pictures(0);
    std::uint32_t audio_time = 8000;
    int sent = 0;
    // Two packets of 160 samples are 320 ticks or 40 ms, exactly one picture's time, so sound and
    // picture keep step. Reports go out on both RTCP channels, 1 and 3, before every tenth
    // picture.
    ScriptedServer server("127.0.17.40", sound_camera("200 OK"), [&] {
        std::string out = (sent++ % 10 == 0 ? sender_report(1) + sender_report(3) : std::string()) + pictures.next();
        out += audio_packet(2, audio_time) + audio_packet(2, audio_time + 160);
        audio_time += 320;
        return out;
    });
    ASSERT_TRUE(server.bound());
    auto feed = std::make_shared<RecordingFeed>();
    CaptureSettings settings;
    settings.open_timeout = 5000ms;
    settings.sound = feed;
    RtspFrameSource source("rtsp://admin:x@127.0.17.40:554/11", settings);
    expect_pictures(source, 10);

    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 5u);
    // OPTIONS, DESCRIBE and the video's SETUP come first, so the audio's SETUP is the fourth
    // request and PLAY the fifth: both tracks are set up before anything plays.
    EXPECT_NE(requests[3].find("trackID=2"), std::string::npos);
    EXPECT_NE(requests[3].find("interleaved=2-3"), std::string::npos);
    EXPECT_NE(requests[3].find("Session: 77"), std::string::npos) << "the audio joins the video's session";
    EXPECT_EQ(requests[4].rfind("PLAY", 0), 0u);
    const std::lock_guard lock(feed->mutex);
    ASSERT_EQ(feed->tracks.size(), 1u);
    EXPECT_EQ(feed->tracks[0].codec, kavrel::sound::AudioCodec::Pcma);
    EXPECT_TRUE(feed->reasons.empty());
    // Twenty audio packets go out with ten pictures; asking for half leaves room for what is still
    // on its way when the last picture has been read.
    EXPECT_GE(feed->audio_bytes.size(), 10u);
    EXPECT_GE(feed->audio_reports, 1);
    EXPECT_GE(feed->video_reports, 1);
    ASSERT_GE(feed->pictures.size(), 10u);
    // The difference of two timestamps is checked, not their values: 3600 is one picture at 25 a
    // second, so a reader that gave each picture the same time would fail.
    EXPECT_EQ(feed->pictures[1] - feed->pictures[0], 3600u) << "each picture with its own timestamp";
}

TEST(RtspFrameSourceSound, ACameraThatRefusesTheAudioSetupKeepsItsPictureAndSaysWhy) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    PictureStream pictures(0);
    ScriptedServer server("127.0.17.41", sound_camera("461 Unsupported Transport"), [&] { return pictures.next(); });
    ASSERT_TRUE(server.bound());
    auto feed = std::make_shared<RecordingFeed>();
    CaptureSettings settings;
    settings.open_timeout = 5000ms;
    settings.sound = feed;
    RtspFrameSource source("rtsp://admin:x@127.0.17.41:554/11", settings);
    expect_pictures(source, 5);
    const std::lock_guard lock(feed->mutex);
    EXPECT_TRUE(feed->tracks.empty());
    ASSERT_EQ(feed->reasons.size(), 1u);
    EXPECT_NE(feed->reasons[0].find("refused the audio SETUP: 461"), std::string::npos) << feed->reasons[0];
    // Picture times serve to line the picture up with the sound, so none are reported once the
    // audio track has been refused.
    EXPECT_TRUE(feed->pictures.empty()) << "no sound, no sound clock";
}

TEST(RtspFrameSourceSound, ACameraThatBreaksOffAtTheAudioSetupIsReadWithoutItFromThenOn) {
    ASSERT_FALSE(picture_nal_units().empty()) << "ffmpeg made no picture";
    PictureStream pictures(0);
    ScriptedServer server("127.0.17.42", sound_camera(""), [&] { return pictures.next(); });
    ASSERT_TRUE(server.bound());
    auto feed = std::make_shared<RecordingFeed>();
    CaptureSettings settings;
    settings.open_timeout = 5000ms;
    settings.sound = feed;
    const std::string url = "rtsp://admin:x@127.0.17.42:554/11";
    {
        // In a block of its own, so this reader is gone before the second one opens. What it
        // learnt about the camera must outlive it.
        RtspFrameSource first(url, settings);
        const std::atomic<bool> running{true};
        kavrel::Frame frame;
        std::string error;
        // The connection breaks during the opening, so this read brings no picture at all.
        EXPECT_FALSE(first.read(frame, error, running));
    }
    // The reconnect: the picture alone, as the camera was read before the sound.
    RtspFrameSource again(url, settings);
    expect_pictures(again, 5);
    std::size_t audio_setups = 0;
    for (const auto& r : server.requests()) audio_setups += r.rfind("SETUP", 0) == 0 && r.find("trackID=2") != std::string::npos;
    // The second reader must not ask for the audio again, or the camera would break off every time
    // and no picture would ever come.
    EXPECT_EQ(audio_setups, 1u);
    const std::lock_guard lock(feed->mutex);
    // One reason from each attempt; the one checked is the later, which has to say why the picture
    // comes without sound.
    ASSERT_EQ(feed->reasons.size(), 2u);
    EXPECT_NE(feed->reasons[1].find("broke off"), std::string::npos);
}

}  // namespace

namespace {

// Looks for the password as plain text and in the form Basic sends, the base64 of user, colon and
// password; the user must be admin, as in the URL. A Digest response would not be found.
bool holds_password(const std::string& request, const std::string& password) {
    const std::string basic = QByteArray::fromStdString("admin:" + password).toBase64().toStdString();
    return request.find(password) != std::string::npos || request.find(basic) != std::string::npos;
}

}  // namespace

// A camera that signs us in and then answers DESCRIBE with a redirect to another host. The
// other host asks for a password (Basic, so any it got would be in the clear) and records
// what it is sent: it hears the reader (the redirect is followed) but never the password.
TEST(RtspFrameSource, ARedirectToAnotherHostTakesNoPasswordThere) {
    // Holds no character that a URL would encode, so the plain search in holds_password cannot
    // miss it in an address.
    const std::string password = "red1rect-secret";
    for (const int status : {301, 302}) {
        SCOPED_TRACE(status);
        ScriptedServer elsewhere("127.0.17.51", [](const std::string&, const std::string& request) -> ScriptedReply {
            return "RTSP/1.0 401 Unauthorized\r\nCSeq: " + kavrel::testing::cseq_of(request) +
                   "\r\nWWW-Authenticate: Basic realm=\"elsewhere\"\r\n\r\n";
        });
        ScriptedServer camera("127.0.17.50", [&](const std::string& method, const std::string& request) -> ScriptedReply {
            // Asks for Basic at first, so the reader has sent the password on this connection
            // before the redirect reaches it.
            if (request.find("Authorization: ") == std::string::npos)
                return "RTSP/1.0 401 Unauthorized\r\nCSeq: " + kavrel::testing::cseq_of(request) +
                       "\r\nWWW-Authenticate: Basic realm=\"IPCAM\"\r\n\r\n";
            if (method == "OPTIONS") return ok(request, "Public: OPTIONS, DESCRIBE, SETUP, PLAY\r\n");
            if (method == "DESCRIBE")
                return "RTSP/1.0 " + std::to_string(status) + " Moved\r\nCSeq: " + kavrel::testing::cseq_of(request) +
                       "\r\nLocation: rtsp://127.0.17.51:554/11\r\n\r\n";
            // Nothing after DESCRIBE is served here, as the stream is said to be at the other
            // address.
            return std::string();
        });
        ASSERT_TRUE(elsewhere.bound());
        ASSERT_TRUE(camera.bound());
        CaptureSettings settings;
        settings.open_timeout = 3000ms;
        settings.read_timeout = 3000ms;
        RtspFrameSource source("rtsp://admin:" + password + "@127.0.17.50:554/11", settings);
        const std::atomic<bool> running{true};
        kavrel::Frame frame;
        std::string error;
        // The other host refuses every request, so no picture can come whichever reader asks.
        EXPECT_FALSE(source.read(frame, error, running));
        EXPECT_TRUE(source.reads_through_gstreamer());
        // The camera we were sent to had the password (asked and given).
        const auto at_camera = camera.requests();
        // Proves that the reader had the password and was willing to send it; otherwise its
        // absence at the other host would mean nothing.
        EXPECT_TRUE(std::any_of(at_camera.begin(), at_camera.end(),
                                [&](const std::string& r) { return holds_password(r, password); }));
        const auto at_elsewhere = elsewhere.requests();
        EXPECT_FALSE(at_elsewhere.empty()) << "the redirect was not followed: the test shows nothing";
        for (const std::string& request : at_elsewhere) {
            EXPECT_FALSE(holds_password(request, password)) << request;
            // Stricter than the search for the password: it also rules out a signature in a form
            // that holds_password does not recognize.
            EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
        }
    }
}

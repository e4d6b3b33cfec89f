// The RTSP reader's text and packet side: addresses, responses, session descriptions,
// challenges, the interleaved byte stream, and access units put together from RTP packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "video/rtp_depacketizer.h"
#include "video/rtsp_protocol.h"

namespace {

using namespace kavrel;
using Bytes = std::vector<std::uint8_t>;

Bytes rtp(std::uint16_t sequence, std::uint32_t timestamp, bool marker, const Bytes& payload, int payload_type = 96) {
    Bytes p = {0x80, static_cast<std::uint8_t>((marker ? 0x80 : 0) | payload_type), static_cast<std::uint8_t>(sequence >> 8),
               static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(timestamp >> 24),
               static_cast<std::uint8_t>(timestamp >> 16), static_cast<std::uint8_t>(timestamp >> 8),
               static_cast<std::uint8_t>(timestamp), 0x11, 0x22, 0x33, 0x44};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes annex_b(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const Bytes& nal : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

struct Collector {
    std::vector<Bytes> units;
    RtpDepacketizer::UnitHandler handler() {
        return [this](std::span<const std::uint8_t> unit) { units.emplace_back(unit.begin(), unit.end()); };
    }
};

TEST(RtpDepacketizer, H264UnitsFromSingleAggregatedAndFragmentedPackets) {
    const Bytes sps = {0x67, 0x64, 0x00, 0x28}, pps = {0x68, 0xeb, 0xe3};
    RtpDepacketizer unpack(RtpDepacketizer::Codec::H264, 96, annex_b({sps, pps}));
    Collector got;
    // A key frame: STAP-A with two NAL units, then an IDR slice in three FU-A fragments.
    const Bytes sei = {0x06, 0x05, 0x01}, aud = {0x09, 0xf0};
    unpack.push(rtp(1, 3000, false, {0x18, 0x00, 0x03, 0x06, 0x05, 0x01, 0x00, 0x02, 0x09, 0xf0}), got.handler());
    unpack.push(rtp(2, 3000, false, {0x7c, 0x85, 0xaa, 0xbb}), got.handler());
    unpack.push(rtp(3, 3000, false, {0x7c, 0x05, 0xcc}), got.handler());
    EXPECT_TRUE(got.units.empty()) << "a unit goes out on its marker, not before";
    unpack.push(rtp(4, 3000, true, {0x7c, 0x45, 0xdd, 0xee}), got.handler());
    // The next picture in one packet, ended by its marker.
    unpack.push(rtp(5, 6600, true, {0x41, 0x9a, 0x01}), got.handler());
    ASSERT_EQ(got.units.size(), 2u);
    EXPECT_EQ(got.units[0], annex_b({sps, pps, sei, aud, {0x65, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}}))
        << "the parameter sets from the description go before the first unit only";
    EXPECT_EQ(got.units[1], annex_b({{0x41, 0x9a, 0x01}}));
    EXPECT_EQ(unpack.dropped_packets(), 0u);
}

TEST(RtpDepacketizer, ANewTimestampEndsAUnitWhoseMarkerNeverCame) {
    RtpDepacketizer unpack(RtpDepacketizer::Codec::H264, 96, {});
    Collector got;
    unpack.push(rtp(10, 100, false, {0x41, 0x01}), got.handler());
    unpack.push(rtp(11, 100, false, {0x41, 0x02}), got.handler());
    unpack.push(rtp(12, 200, false, {0x41, 0x03}), got.handler());
    ASSERT_EQ(got.units.size(), 1u);
    EXPECT_EQ(got.units[0], annex_b({{0x41, 0x01}, {0x41, 0x02}}));
}

TEST(RtpDepacketizer, DamagedUnitsAreDroppedAndTheNextWholeOneGoesOut) {
    struct Case {
        const char* what;
        std::vector<Bytes> packets;
    };
    const std::vector<Case> cases = {
        {"a lost packet inside a unit",
         {rtp(1, 100, false, {0x7c, 0x85, 0x01}), rtp(3, 100, true, {0x7c, 0x45, 0x03})}},
        {"a fragment without its start",
         {rtp(1, 100, true, {0x7c, 0x05, 0x02})}},
        {"a new fragment before the last one ended",
         {rtp(1, 100, false, {0x7c, 0x85, 0x01}), rtp(2, 100, true, {0x7c, 0x85, 0x02})}},
        {"an aggregate whose size runs past the packet",
         {rtp(1, 100, true, {0x18, 0x00, 0x09, 0x41})}},
        {"interleaved-mode packet types",
         {rtp(1, 100, true, {0x19, 0x00, 0x00}), rtp(2, 100, true, {0x1d, 0x00, 0x00})}},
    };
    for (const Case& c : cases) {
        RtpDepacketizer unpack(RtpDepacketizer::Codec::H264, 96, {});
        Collector got;
        std::uint16_t last = 0;
        for (const Bytes& packet : c.packets) {
            unpack.push(packet, got.handler());
            last = static_cast<std::uint16_t>(packet[2] << 8 | packet[3]);
        }
        EXPECT_TRUE(got.units.empty()) << c.what;
        unpack.push(rtp(static_cast<std::uint16_t>(last + 1), 900, true, {0x65, 0x0f}), got.handler());
        ASSERT_EQ(got.units.size(), 1u) << c.what;
        EXPECT_EQ(got.units[0], annex_b({{0x65, 0x0f}})) << c.what;
    }
}

TEST(RtpDepacketizer, ReadsTheRtpHeaderAndIgnoresOtherPackets) {
    RtpDepacketizer unpack(RtpDepacketizer::Codec::H264, 96, {});
    Collector got;
    // Two CSRCs, a header extension of one word, and three bytes of padding.
    Bytes packet = {0xb2, 0xe0, 0x00, 0x07, 0, 0, 0, 9, 1, 2, 3, 4, 5, 5, 5, 5, 6, 6, 6, 6,
                    0xbe, 0xde, 0x00, 0x01, 9, 9, 9, 9, 0x41, 0x77, 0, 0, 3};
    unpack.push(rtp(6, 9, false, {0x41, 0x55}, 97), got.handler());  // another payload type
    unpack.push(Bytes{0x80, 0xe0, 0x00}, got.handler());                // too short
    unpack.push(packet, got.handler());
    ASSERT_EQ(got.units.size(), 1u);
    EXPECT_EQ(got.units[0], annex_b({{0x41, 0x77}}));
    EXPECT_EQ(unpack.dropped_packets(), 2u);
}

TEST(RtpDepacketizer, H265UnitsFromAggregationAndFragmentationPackets) {
    RtpDepacketizer unpack(RtpDepacketizer::Codec::H265, 96, {});
    Collector got;
    const Bytes vps = {0x40, 0x01, 0x0c}, sps = {0x42, 0x01, 0x01};
    // Aggregation packet (type 48) with VPS and SPS, then an IDR_W_RADL (type 19) in two fragments.
    unpack.push(rtp(1, 50, false, {0x60, 0x01, 0x00, 0x03, 0x40, 0x01, 0x0c, 0x00, 0x03, 0x42, 0x01, 0x01}),
                got.handler());
    unpack.push(rtp(2, 50, false, {0x62, 0x01, 0x93, 0xaf}), got.handler());
    unpack.push(rtp(3, 50, true, {0x62, 0x01, 0x53, 0xb0}), got.handler());
    ASSERT_EQ(got.units.size(), 1u);
    EXPECT_EQ(got.units[0], annex_b({vps, sps, {0x26, 0x01, 0xaf, 0xb0}}));
}

TEST(RtspProtocol, AddressesSplitIntoTheirParts) {
    const auto camhi = rtsp::parse_address("rtsp://admin:p%40ss%3Aw%2Frd@192.168.1.10:554/11");
    ASSERT_TRUE(camhi);
    EXPECT_EQ(camhi->user, "admin");
    EXPECT_EQ(camhi->password, "p@ss:w/rd");
    EXPECT_EQ(camhi->host, "192.168.1.10");
    EXPECT_EQ(camhi->port, 554);
    EXPECT_EQ(camhi->request_url, "rtsp://192.168.1.10:554/11");

    const auto icsee = rtsp::parse_address("rtsp://admin:@10.0.0.2:8554/user=admin_password=x_stream=0.sdp?real_stream");
    ASSERT_TRUE(icsee);
    EXPECT_EQ(icsee->password, "");
    EXPECT_EQ(icsee->request_url, "rtsp://10.0.0.2:8554/user=admin_password=x_stream=0.sdp?real_stream");

    const auto bare = rtsp::parse_address("rtsp://10.0.0.3");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port, 554);
    EXPECT_EQ(bare->request_url, "rtsp://10.0.0.3:554");

    for (const char* bad : {"http://10.0.0.3/11", "rtsp://a:b@10.0.0.3:99999/x", "rtsp://a:%4@10.0.0.3/x",
                            "rtsp://:554/x", "rtsp://10.0.0.3:/x"})
        EXPECT_FALSE(rtsp::parse_address(bad)) << bad;
}

TEST(RtspProtocol, ResponsesAreReadWhenWholeAndRefusedWhenMalformed) {
    const std::string describe =
        "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
        "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\"\r\nContent-Length: 4\r\n\r\nbodyRTSP/1.0";
    rtsp::Response response;
    std::size_t used = 0;
    ASSERT_EQ(rtsp::read_response(describe, response, used), rtsp::ReadResult::Complete);
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.reason, "Unauthorized");
    EXPECT_EQ(response.header("cseq"), "2");
    EXPECT_EQ(response.all("www-authenticate").size(), 2u);
    EXPECT_EQ(response.body, "body");
    EXPECT_EQ(used, describe.size() - 8);

    for (std::size_t cut : {std::size_t{3}, std::size_t{20}, describe.size() - 9})
        EXPECT_EQ(rtsp::read_response(describe.substr(0, cut), response, used), rtsp::ReadResult::Incomplete) << cut;
    for (const std::string& bad : {std::string("HTTP/1.1 200 OK\r\n\r\n"), std::string("RTSP/1.0 2x0 OK\r\n\r\n"),
                                  std::string("RTSP/1.0 200 OK\r\nno colon\r\n\r\n"),
                                  std::string("RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n"),
                                  std::string("RTSP/1.0 200 OK\r\nContent-Length: 99999999\r\n\r\n"),
                                  "RTSP/1.0 200 OK\r\nX: " + std::string(rtsp::kMaxHeader, 'x')})
        EXPECT_EQ(rtsp::read_response(bad, response, used), rtsp::ReadResult::Malformed) << bad.substr(0, 40);
}

TEST(RtspProtocol, AnswersEndTheirLinesWithCrlfOrABareLineFeed) {
    // ffmpeg and GStreamer read either; some firmwares write bare line feeds, or mix them.
    struct Case {
        const char* what;
        std::string answer;
    };
    const std::string body = "v=0\nm=video 0 RTP/AVP 96\r\n";
    const std::string length = "Content-Length: " + std::to_string(body.size());
    const std::vector<Case> cases = {
        {"CRLF", "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 77;timeout=60\r\n" + length + "\r\n\r\n" + body},
        {"LF", "RTSP/1.0 200 OK\nCSeq: 3\nSession: 77;timeout=60\n" + length + "\n\n" + body},
        {"CRLF status line, LF headers and blank line",
         "RTSP/1.0 200 OK\r\nCSeq: 3\nSession: 77;timeout=60\n" + length + "\n\n" + body},
        {"LF headers, CRLF blank line", "RTSP/1.0 200 OK\nCSeq: 3\nSession: 77;timeout=60\n" + length + "\n\r\n" + body},
        {"CRLF headers, LF blank line",
         "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 77;timeout=60\r\n" + length + "\r\n\n" + body},
    };
    const std::string packet("$\x00\x00\x02" "ab", 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string after = "RTSP/1.0 454";  // the next answer's start: not part of this one
        rtsp::Response response;
        std::size_t used = 0;
        ASSERT_EQ(rtsp::read_response(c.answer + after, response, used), rtsp::ReadResult::Complete);
        EXPECT_EQ(used, c.answer.size());
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.reason, "OK");
        EXPECT_EQ(response.headers.size(), 3u);
        EXPECT_EQ(response.header("cseq"), "3");
        EXPECT_EQ(response.header("session"), "77;timeout=60");
        EXPECT_EQ(response.body, body);
        // Cut anywhere before its last byte, it waits for the rest.
        for (std::size_t cut = 1; cut < c.answer.size(); ++cut)
            ASSERT_EQ(rtsp::read_response(c.answer.substr(0, cut), response, used), rtsp::ReadResult::Incomplete) << cut;

        // Between interleaved packets, fed three bytes at a time: the packets come out as before.
        rtsp::InterleavedReader reader;
        const std::string bytes = packet + c.answer + packet;
        std::vector<std::string> items;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            const std::string piece = bytes.substr(i, 3);
            reader.append({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
            for (auto item = reader.next(); item.kind != rtsp::InterleavedReader::Kind::NeedMore; item = reader.next()) {
                if (item.kind == rtsp::InterleavedReader::Kind::Packet)
                    items.push_back(std::to_string(item.channel) + ":" +
                                    std::string(item.payload.begin(), item.payload.end()));
                else if (item.kind == rtsp::InterleavedReader::Kind::Response)
                    items.push_back(std::to_string(item.status) + " " + reader.response().body);
                else
                    items.push_back("skipped");
            }
        }
        EXPECT_EQ(items, (std::vector<std::string>{"0:ab", "200 " + body, "0:ab"}));
        EXPECT_EQ(reader.held(), 0u);
    }
}

TEST(RtspProtocol, TheVideoTrackOfASessionDescription) {
    // As GStreamer's RTSP server describes a stream: absolute controls.
    const std::string gstreamer =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\nt=0 0\r\n"
        "a=control:rtsp://127.0.14.51:554/11\r\nm=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\n"
        "a=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z2QAKA,aOvjyyLA;profile-level-id=640028\r\n"
        "a=control:rtsp://127.0.14.51:554/11/stream=0\r\n";
    const auto track = rtsp::find_video_track(gstreamer, "rtsp://127.0.14.51:554/11/");
    ASSERT_TRUE(track);
    EXPECT_EQ(track->codec, rtsp::VideoTrack::Codec::H264);
    EXPECT_EQ(track->payload_type, 96);
    EXPECT_EQ(track->setup_url, "rtsp://127.0.14.51:554/11/stream=0");
    EXPECT_EQ(track->play_url, "rtsp://127.0.14.51:554/11");
    EXPECT_EQ(track->parameter_sets, annex_b({{0x67, 0x64, 0x00, 0x28}, {0x68, 0xeb, 0xe3, 0xcb, 0x22, 0xc0}}));

    // As cheap cameras do: audio first, relative controls, H.265 with its parameter sets out of order.
    const std::string camera =
        "v=0\nm=audio 0 RTP/AVP 8\na=control:trackID=2\nm=video 0 RTP/AVP 98\na=rtpmap:98 H265/90000\n"
        "a=fmtp:98 sprop-pps=RAHA; sprop-vps=QAEM; sprop-sps=QgEB\na=control:trackID=1\n";
    const auto hevc = rtsp::find_video_track(camera, "rtsp://10.0.0.2:554/stream0");
    ASSERT_TRUE(hevc);
    EXPECT_EQ(hevc->codec, rtsp::VideoTrack::Codec::H265);
    EXPECT_EQ(hevc->payload_type, 98);
    EXPECT_EQ(hevc->setup_url, "rtsp://10.0.0.2:554/stream0/trackID=1");
    EXPECT_EQ(hevc->play_url, "rtsp://10.0.0.2:554/stream0");
    EXPECT_EQ(hevc->parameter_sets, annex_b({{0x40, 0x01, 0x0c}, {0x42, 0x01, 0x01}, {0x44, 0x01, 0xc0}}));

    for (const char* none : {"v=0\nm=audio 0 RTP/AVP 0\n", "v=0\nm=video 0 RTP/AVP 26\n",
                             "v=0\nm=video 0 RTP/AVP 96\na=rtpmap:96 JPEG/90000\n", "m=video 0 RTP/AVP\n", ""})
        EXPECT_FALSE(rtsp::find_video_track(none, "rtsp://h/")) << none;
}

TEST(RtspProtocol, ChallengesAndSessions) {
    const auto digest = rtsp::read_challenge(
        {"Basic realm=\"IPCAM\"", "Digest realm=\"IPCAM\", nonce=\"4f1a\", qop=\"auth,auth-int\", opaque=\"o1\""});
    EXPECT_EQ(digest.scheme, rtsp::Challenge::Scheme::Digest) << "Digest before Basic, which sends the password";
    EXPECT_EQ(digest.realm, "IPCAM");
    EXPECT_EQ(digest.nonce, "4f1a");
    EXPECT_EQ(digest.opaque, "o1");
    EXPECT_TRUE(digest.qop_auth);
    EXPECT_EQ(rtsp::read_challenge({"Basic realm=\"x\""}).scheme, rtsp::Challenge::Scheme::Basic);
    EXPECT_EQ(rtsp::read_challenge({"Digest realm=\"x\", nonce=\"n\", algorithm=SHA-256"}).scheme,
              rtsp::Challenge::Scheme::None);
    EXPECT_EQ(rtsp::read_challenge({"Bearer"}).scheme, rtsp::Challenge::Scheme::None);

    EXPECT_EQ(rtsp::session_id("12345678;timeout=30"), "12345678");
    EXPECT_EQ(rtsp::session_timeout_seconds("12345678;timeout=30"), 30);
    EXPECT_EQ(rtsp::session_timeout_seconds("12345678"), 60);
    EXPECT_EQ(rtsp::session_timeout_seconds("1;timeout=zero"), 60);
}

TEST(RtspProtocol, TheChannelsASetupAnswerNames) {
    struct Case {
        const char* transport;
        bool over_tcp;
        std::optional<std::pair<int, int>> channels;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"RTP/AVP/TCP;unicast;interleaved=0-1", true, std::pair(0, 1), true},
        {"RTP/AVP/TCP;unicast", true, std::nullopt, true},  // cheap firmwares: the channels asked for
        {"rtp/avp/tcp;unicast;interleaved=4-5;ssrc=1A2B3C4D;mode=\"PLAY\"", true, std::pair(4, 5), true},
        {"RTP/AVP/TCP;interleaved=6", true, std::pair(6, 7), true},
        {"RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971", false, std::nullopt, true},
        {"RTP/AVP/TCP;interleaved=2-3,RTP/AVP;unicast", true, std::pair(2, 3), true},
        {"RTP/AVP/TCP;interleaved=x-1", true, std::nullopt, false},
        {"RTP/AVP/TCP;interleaved=0-256", true, std::nullopt, false},
        {"RTP/AVP/TCP;interleaved=255", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const rtsp::TransportReply reply = rtsp::read_transport(c.transport);
        EXPECT_EQ(reply.over_tcp, c.over_tcp) << c.transport;
        EXPECT_EQ(reply.interleaved, c.channels) << c.transport;
        EXPECT_EQ(reply.readable, c.readable) << c.transport;
    }
}

TEST(RtspProtocol, TheInterleavedStreamCutIntoPacketsAndResponses) {
    rtsp::InterleavedReader reader;
    const std::string bytes = std::string("$\x00\x00\x03" "abc", 7) + "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n" +
                              "junk" + std::string("$\x01\x00\x02" "xy", 6) + std::string("$\x00\x00\x05" "12", 6);
    // Fed in pieces of five bytes: items come out whole whatever the cut.
    std::vector<std::string> items;
    for (std::size_t i = 0; i < bytes.size(); i += 5) {
        const std::string piece = bytes.substr(i, 5);
        reader.append({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
        for (auto item = reader.next(); item.kind != rtsp::InterleavedReader::Kind::NeedMore; item = reader.next()) {
            if (item.kind == rtsp::InterleavedReader::Kind::Packet)
                items.push_back(std::to_string(item.channel) + ":" +
                                std::string(item.payload.begin(), item.payload.end()));
            if (item.kind == rtsp::InterleavedReader::Kind::Response) items.push_back(std::to_string(item.status));
        }
    }
    EXPECT_EQ(items, (std::vector<std::string>{"0:abc", "200", "1:xy"}));
    EXPECT_EQ(reader.held(), 6u) << "the last packet is still incomplete";
}

TEST(RtspProtocol, AnAnswerAfterStreamDataComesOutWholeWithItsHeaders) {
    // A report on the RTCP channel ahead of the answer to PLAY (live555), and a 401 whose
    // challenge the reader must take.
    rtsp::InterleavedReader reader;
    const std::string bytes = std::string("$\x01\x00\x04" "rtcp", 8) +
                              "RTSP/1.0 401 Unauthorized\r\nCSeq: 7\r\n"
                              "WWW-Authenticate: Digest realm=\"r\", nonce=\"new\", stale=TRUE\r\n\r\n" +
                              std::string("$\x00\x00\x01" "v", 5);
    reader.append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    auto item = reader.next();
    EXPECT_EQ(item.kind, rtsp::InterleavedReader::Kind::Packet);
    EXPECT_EQ(item.channel, 1);
    item = reader.next();
    ASSERT_EQ(item.kind, rtsp::InterleavedReader::Kind::Response);
    EXPECT_EQ(reader.response().status, 401);
    EXPECT_EQ(reader.response().header("cseq"), "7");
    EXPECT_EQ(rtsp::read_challenge(reader.response().all("www-authenticate")).nonce, "new");
    item = reader.next();
    EXPECT_EQ(item.kind, rtsp::InterleavedReader::Kind::Packet);
    EXPECT_EQ(item.channel, 0);
    reader.append({reinterpret_cast<const std::uint8_t*>("$\x00\x00"), 3});
    reader.clear();
    EXPECT_EQ(reader.held(), 0u) << "a new connection starts with nothing held";
}

}  // namespace

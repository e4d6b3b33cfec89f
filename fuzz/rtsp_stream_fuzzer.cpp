// Any bytes as what a camera sends an RTSP client: the first byte chooses the codec and the
// chunk size; the bytes are read as a response and a session description, then cut into
// interleaved packets and the answers between them (read whole: challenge, transport), whose
// RTP payloads are put together into access units. Every unit must stay within its limit and
// start with a start code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "video/rtp_depacketizer.h"
#include "video/rtsp_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto codec = data[0] & 1 ? kavrel::RtpDepacketizer::Codec::H265 : kavrel::RtpDepacketizer::Codec::H264;
    const std::size_t chunk = 1 + (data[0] >> 1);
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    kavrel::rtsp::Response response;
    std::size_t used = 0;
    if (kavrel::rtsp::read_response(text, response, used) == kavrel::rtsp::ReadResult::Complete) {
        if (used > text.size()) std::abort();
        kavrel::rtsp::read_challenge(response.all("www-authenticate"));
        kavrel::rtsp::session_timeout_seconds(response.header("session"));
    }
    kavrel::rtsp::find_video_track(text, "rtsp://127.0.0.1:554/x/");
    kavrel::rtsp::parse_address(text);

    kavrel::rtsp::InterleavedReader reader;
    kavrel::RtpDepacketizer unpack(codec, 96, {0, 0, 0, 1, 0x67});
    const auto check = [](std::span<const std::uint8_t> unit) {
        if (unit.size() < 5 || unit.size() > kavrel::RtpDepacketizer::kMaxUnit + 5 || unit[0] || unit[1] || unit[2] ||
            unit[3] != 1)
            std::abort();
    };
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        reader.append(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
        for (auto item = reader.next(); item.kind != kavrel::rtsp::InterleavedReader::Kind::NeedMore;
             item = reader.next())
            if (item.kind == kavrel::rtsp::InterleavedReader::Kind::Packet) {
                unpack.push(item.payload, check);
            } else if (item.kind == kavrel::rtsp::InterleavedReader::Kind::Response) {
                // Answers between packets (PLAY's after early stream data, keep-alives' 401s).
                const kavrel::rtsp::Response& answer = reader.response();
                if (answer.status != item.status) std::abort();
                kavrel::rtsp::read_challenge(answer.all("www-authenticate"));
                const auto transport = kavrel::rtsp::read_transport(answer.header("transport"));
                if (transport.interleaved && (transport.interleaved->first > 255 || transport.interleaved->second > 255))
                    std::abort();
            }
    }
    return 0;
}

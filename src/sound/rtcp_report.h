// The sender reports (RFC 3550, 6.4.1) in an RTCP compound packet: each ties the sender's RTP
// timestamps to its wall clock (NTP), which is how a camera says which sound goes with which
// picture. Bounded reading of hostile bytes: anything malformed ends the packet.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kavrel::sound {

struct SenderReport {
    std::uint32_t ssrc = 0;
    std::uint64_t ntp = 0;  // 32.32 fixed point seconds
    std::uint32_t rtp_timestamp = 0;
};

std::vector<SenderReport> read_sender_reports(std::span<const std::uint8_t> compound);

// The NTP time stamp in seconds.
double ntp_seconds(std::uint64_t ntp);

// The fields of an RTP packet's fixed header that the sound needs; nothing for a packet that
// is not RTP version 2 or is too short for its own header.
struct RtpHeader {
    int payload_type = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    bool marker = false;
    std::span<const std::uint8_t> payload;
};
bool read_rtp_header(std::span<const std::uint8_t> packet, RtpHeader& header);

}  // namespace kavrel::sound

/*
 * Reads sender reports out of RTCP compound packets and the header fields and payload out of RTP
 * packets. Lengths are checked against the bytes present before they are used to step on. The
 * results share no state, but RtpHeader::payload points into the caller's packet and is valid only
 * as long as that is.
 */
#include "sound/rtcp_report.h"

namespace kavrel::sound {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

std::vector<SenderReport> read_sender_reports(std::span<const std::uint8_t> compound) {
    std::vector<SenderReport> reports;
    while (compound.size() >= 4 && reports.size() < 16) {
        if ((compound[0] >> 6) != 2) break;
        // The length field counts 32-bit words less one: 6 gives 6 * 4 + 4 = 28 bytes. It is thus
        // at least 4, so the loop always advances.
        const std::size_t length = (std::size_t(compound[2]) << 8 | compound[3]) * 4 + 4;
        if (length > compound.size()) break;
        if (compound[1] == 200 && length >= 28) {
            const std::uint8_t* p = compound.data();
            reports.push_back({be32(p + 4), (std::uint64_t(be32(p + 8)) << 32) | be32(p + 12), be32(p + 16)});
        }
        compound = compound.subspan(length);
    }
    return reports;
}

double ntp_seconds(std::uint64_t ntp) {
    // The low half is a fraction of 2^32: 0x80000000 adds 0.5 s.
    return double(ntp >> 32) + double(ntp & 0xffffffffu) / 4294967296.0;
}

bool read_rtp_header(std::span<const std::uint8_t> packet, RtpHeader& header) {
    if (packet.size() < 12 || (packet[0] >> 6) != 2) return false;
    // Each contributing source adds four bytes: with two of them the payload starts at 20.
    std::size_t offset = 12 + std::size_t(packet[0] & 0x0f) * 4;
    if (packet[0] & 0x10) {  // a header extension
        if (packet.size() < offset + 4) return false;
        offset += 4 + (std::size_t(packet[offset + 2]) << 8 | packet[offset + 3]) * 4;
    }
    std::size_t end = packet.size();
    if (packet[0] & 0x20) {  // padding, its size in the last byte
        const std::size_t padding = packet.back();
        if (padding == 0 || padding > end) return false;
        end -= padding;
    }
    // Catches an extension longer than the packet and padding that reaches into the header;
    // without it, end - offset would wrap around. The caller's header is written only after this
    // last check.
    if (offset > end) return false;
    header.marker = packet[1] & 0x80;
    header.payload_type = packet[1] & 0x7f;
    header.sequence = static_cast<std::uint16_t>(packet[2] << 8 | packet[3]);
    header.timestamp = be32(packet.data() + 4);
    header.ssrc = be32(packet.data() + 8);
    header.payload = packet.subspan(offset, end - offset);
    return true;
}

}  // namespace kavrel::sound

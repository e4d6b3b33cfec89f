#include "video/rtp_depacketizer.h"

#include <utility>

namespace kavrel {
namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// A run of NAL units, each behind a 16-bit size (STAP-A, H.265 aggregation packets).
template <typename Add>
bool split_aggregate(std::span<const std::uint8_t> rest, Add&& add) {
    if (rest.empty()) return false;
    while (!rest.empty()) {
        if (rest.size() < 2) return false;
        const std::size_t size = read16(rest.data());
        rest = rest.subspan(2);
        if (size == 0 || size > rest.size()) return false;
        add(rest.first(size));
        rest = rest.subspan(size);
    }
    return true;
}

}  // namespace

RtpDepacketizer::RtpDepacketizer(Codec codec, int payload_type, std::vector<std::uint8_t> parameter_sets)
    : codec_(codec), payload_type_(payload_type), parameter_sets_(std::move(parameter_sets)) {}

void RtpDepacketizer::add_nal(std::span<const std::uint8_t> nal) {
    unit_.insert(unit_.end(), std::begin(kStartCode), std::end(kStartCode));
    unit_.insert(unit_.end(), nal.begin(), nal.end());
}

bool RtpDepacketizer::add_fragment(std::uint8_t fragment_header, std::span<const std::uint8_t> nal_header,
                                   std::span<const std::uint8_t> data) {
    const bool start = fragment_header & 0x80;
    const bool end = fragment_header & 0x40;
    if (start) {
        if (in_fragment_) return false;
        unit_.insert(unit_.end(), std::begin(kStartCode), std::end(kStartCode));
        unit_.insert(unit_.end(), nal_header.begin(), nal_header.end());
        in_fragment_ = true;
    } else if (!in_fragment_) {
        return false;
    }
    unit_.insert(unit_.end(), data.begin(), data.end());
    if (end) in_fragment_ = false;
    return true;
}

bool RtpDepacketizer::add_h264(std::span<const std::uint8_t> payload) {
    const int type = payload[0] & 0x1f;
    if (type >= 1 && type <= 23) {
        if (in_fragment_) return false;
        add_nal(payload);
        return true;
    }
    if (type == 24) {  // STAP-A
        if (in_fragment_) return false;
        return split_aggregate(payload.subspan(1), [this](auto nal) { add_nal(nal); });
    }
    if (type == 28) {  // FU-A: the NAL header is the indicator's F and NRI bits with the fragment's type
        if (payload.size() < 3) return false;
        const std::uint8_t header = payload[1];
        const std::uint8_t nal_header[] = {static_cast<std::uint8_t>((payload[0] & 0xe0) | (header & 0x1f))};
        return add_fragment(header, nal_header, payload.subspan(2));
    }
    return false;  // STAP-B, MTAP and FU-B belong to interleaved mode, which is not offered
}

bool RtpDepacketizer::add_h265(std::span<const std::uint8_t> payload) {
    if (payload.size() < 3) return false;
    const int type = (payload[0] >> 1) & 0x3f;
    if (type < 48) {
        if (in_fragment_) return false;
        add_nal(payload);
        return true;
    }
    if (type == 48) {  // aggregation packet (no DONL: the session offers no decoding order numbers)
        if (in_fragment_) return false;
        return split_aggregate(payload.subspan(2), [this](auto nal) { add_nal(nal); });
    }
    if (type == 49) {  // fragmentation unit: the payload header with the fragment's type
        const std::uint8_t header = payload[2];
        const std::uint8_t nal_header[] = {static_cast<std::uint8_t>((payload[0] & 0x81) | ((header & 0x3f) << 1)),
                                           payload[1]};
        return add_fragment(header, nal_header, payload.subspan(3));
    }
    return false;  // PACI and reserved types
}

bool RtpDepacketizer::add_payload(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return false;
    if (unit_.size() + payload.size() > kMaxUnit) return false;
    return codec_ == Codec::H264 ? add_h264(payload) : add_h265(payload);
}

void RtpDepacketizer::discard() {
    unit_.clear();
    in_fragment_ = false;
}

void RtpDepacketizer::finish(const UnitHandler& on_unit) {
    if (!damaged_ && !unit_.empty() && !in_fragment_) {
        if (!parameter_sets_.empty()) {
            unit_.insert(unit_.begin(), parameter_sets_.begin(), parameter_sets_.end());
            parameter_sets_.clear();
        }
        on_unit(unit_);
    }
    discard();
    damaged_ = false;
}

void RtpDepacketizer::push(std::span<const std::uint8_t> packet, const UnitHandler& on_unit) {
    if (packet.size() < 12 || (packet[0] >> 6) != 2) {
        ++dropped_;
        return;
    }
    const bool padding = packet[0] & 0x20;
    const bool extension = packet[0] & 0x10;
    const std::size_t csrc_count = packet[0] & 0x0f;
    const bool marker = packet[1] & 0x80;
    const int payload_type = packet[1] & 0x7f;
    const std::uint16_t sequence = read16(&packet[2]);
    const std::uint32_t timestamp = static_cast<std::uint32_t>(packet[4]) << 24 | packet[5] << 16 | packet[6] << 8 |
                                    packet[7];
    if (payload_type != payload_type_) {
        ++dropped_;
        return;
    }
    std::size_t begin = 12 + 4 * csrc_count;
    std::size_t end = packet.size();
    if (extension) {
        if (end < begin + 4) begin = end + 1;
        else begin += 4 + 4 * static_cast<std::size_t>(read16(&packet[begin + 2]));
    }
    if (padding && begin <= end) {
        const std::size_t pad = packet[end - 1];
        end = pad <= end - begin ? end - pad : begin - 1;
    }
    if (begin > end) {
        ++dropped_;
        return;
    }

    // A gap in the numbering: what is being built lost a packet. When the packet in hand
    // also starts a new unit, the lost one may have been the last one's end or this one's start.
    const bool gap = have_sequence_ && sequence != next_sequence_;
    have_sequence_ = true;
    next_sequence_ = static_cast<std::uint16_t>(sequence + 1);
    if (have_timestamp_ && timestamp != timestamp_) {
        // A new timestamp ends the unit before it, also when its marker was lost.
        if (gap) damaged_ = true;
        finish(on_unit);
    }
    if (gap) damaged_ = true;
    have_timestamp_ = true;
    timestamp_ = timestamp;

    if (!damaged_ && !add_payload(packet.subspan(begin, end - begin))) {
        ++dropped_;
        damaged_ = true;
    }
    if (marker) finish(on_unit);
}

}  // namespace kavrel

// H.264 and H.265 access units put together from RTP packets (RFC 6184, RFC 7798), as Annex B
// byte stream: every NAL unit behind a four-byte start code. A unit is complete on the packet
// that carries the marker bit, so it reaches the decoder as soon as its last packet arrives;
// a new timestamp also ends the unit before it (a camera that never sets the marker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kavrel {

class RtpDepacketizer {
public:
    enum class Codec { H264, H265 };
    using UnitHandler = std::function<void(std::span<const std::uint8_t> unit)>;

    // `parameter_sets`: Annex B NAL units (from the session description) put in front of the
    // first unit, so that the decoder can start before the camera repeats them in the stream.
    RtpDepacketizer(Codec codec, int payload_type, std::vector<std::uint8_t> parameter_sets);

    // One RTP packet. Packets of another payload type, malformed ones and the rest of a unit
    // that lost a packet are dropped; the decoder then waits for what it can decode again.
    void push(std::span<const std::uint8_t> packet, const UnitHandler& on_unit);

    std::size_t dropped_packets() const { return dropped_; }
    // The RTP timestamp of the unit being handed on (while its handler runs).
    std::uint32_t unit_timestamp() const { return timestamp_; }

    // A unit larger than this is damaged or hostile, not a picture.
    static constexpr std::size_t kMaxUnit = 32u << 20;

private:
    void add_nal(std::span<const std::uint8_t> nal);
    bool add_payload(std::span<const std::uint8_t> payload);
    bool add_h264(std::span<const std::uint8_t> payload);
    bool add_h265(std::span<const std::uint8_t> payload);
    // One fragment of a NAL unit (FU-A, H.265 FU): the first one (S bit) opens it with the
    // rebuilt `nal_header`, the last one (E bit) closes it.
    bool add_fragment(std::uint8_t fragment_header, std::span<const std::uint8_t> nal_header,
                      std::span<const std::uint8_t> data);
    void finish(const UnitHandler& on_unit);
    void discard();

    const Codec codec_;
    const int payload_type_;
    std::vector<std::uint8_t> parameter_sets_;  // until the first unit goes out
    std::vector<std::uint8_t> unit_;
    bool have_sequence_ = false;
    std::uint16_t next_sequence_ = 0;
    bool have_timestamp_ = false;
    std::uint32_t timestamp_ = 0;
    bool in_fragment_ = false;  // a fragmented NAL unit is open at the end of unit_
    bool damaged_ = false;      // skip packets until the unit ends
    std::size_t dropped_ = 0;
};

}  // namespace kavrel

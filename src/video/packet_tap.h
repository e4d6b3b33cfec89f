// The camera's own compressed pictures as our RTSP reader receives them (Annex B access
// units), for a listener that keeps the last seconds to copy into a clip (motion events). One
// tap for the program, since one camera is read at a time; while nobody listens, offering a
// unit costs one atomic read. The listener runs on the reader's thread: it must only copy.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "video/rtp_depacketizer.h"

namespace kavrel {

class PacketSink {
public:
    virtual ~PacketSink() = default;
    // A new stream begins (a connect, a reconnect): what came before does not continue it.
    virtual void stream_began(RtpDepacketizer::Codec codec) = 0;
    virtual void unit(std::span<const std::uint8_t> unit, bool key, std::chrono::steady_clock::time_point received) = 0;
};

class PacketTap {
public:
    static PacketTap& shared();

    void set_sink(std::shared_ptr<PacketSink> sink);  // nullptr: nobody listens
    // Nobody listens, if `sink` still did.
    void remove_sink(const PacketSink* sink);
    bool listening() const { return listening_.load(std::memory_order_relaxed); }

    void stream_began(RtpDepacketizer::Codec codec);
    void offer(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit);

private:
    std::atomic<bool> listening_{false};
    std::mutex mutex_;
    std::shared_ptr<PacketSink> sink_;
};

// Whether an Annex B access unit starts a picture that needs no earlier one (H.264 IDR,
// H.265 IRAP).
bool is_key_unit(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit);
// Whether the unit carries the parameter sets (H.264 SPS and PPS; H.265 VPS, SPS and PPS).
bool has_parameter_sets(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit);
// The unit's parameter-set NAL units, each behind a four-byte start code (empty when none).
std::vector<std::uint8_t> parameter_sets_of(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit);

}  // namespace kavrel

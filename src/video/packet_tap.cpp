/*
 * Passes compressed pictures on to at most one sink and looks inside them by NAL unit type.
 * stream_began and offer read an atomic flag first and return at once when nobody listens;
 * otherwise they take the mutex and check sink_ again, as it may have gone in between. Sink calls
 * run under that mutex, so once set_sink or remove_sink returns, a sink it took out is no longer
 * being called, and a sink must not call either from its own callbacks. The free functions share
 * one walk over the start codes and keep no state.
 */
#include "video/packet_tap.h"

#include <functional>
#include <utility>

namespace kavrel {
namespace {

// Calls `nal(type, bytes)` for each NAL unit of an Annex B unit (bytes without start code).
void each_nal(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit,
              const std::function<void(int, std::span<const std::uint8_t>)>& nal) {
    const std::size_t n = unit.size();
    std::size_t i = 0;
    auto next_start = [&](std::size_t from) {
        // Written as k + 2 < n because n - 2 would wrap round for a unit shorter than two bytes.
        for (std::size_t k = from; k + 2 < n; ++k)
            if (unit[k] == 0 && unit[k + 1] == 0 && unit[k + 2] == 1) return k;
        return n;
    };
    i = next_start(0);
    while (i < n) {
        const std::size_t begin = i + 3;
        std::size_t end = next_start(begin);
        // Keeps the untrimmed position for the next turn. In 00 00 00 01 67 AA 00 00 00 01 68 the
        // second start code is found at 7, the NAL unit is trimmed to bytes 4 and 5, and the walk
        // goes on from 7.
        const std::size_t following = end;
        // A four-byte start code's leading zero belongs to it, not to this NAL unit.
        while (end > begin && unit[end - 1] == 0 && end < n) --end;
        if (begin < end) {
            // The type is in the first header byte: 0x65 gives 5 in H.264, 0x26 gives 19 in H.265.
            const int type = codec == RtpDepacketizer::Codec::H264 ? (unit[begin] & 0x1F) : ((unit[begin] >> 1) & 0x3F);
            nal(type, unit.subspan(begin, end - begin));
        }
        i = following;
    }
}

bool is_parameter_set(RtpDepacketizer::Codec codec, int type) {
    return codec == RtpDepacketizer::Codec::H264 ? (type == 7 || type == 8) : (type >= 32 && type <= 34);
}

}  // namespace

PacketTap& PacketTap::shared() {
    static PacketTap tap;
    return tap;
}

void PacketTap::set_sink(std::shared_ptr<PacketSink> sink) {
    std::shared_ptr<PacketSink> old;  // let go of outside the lock: its end may call us
    std::lock_guard lock(mutex_);
    old = std::exchange(sink_, std::move(sink));
    listening_ = sink_ != nullptr;
}

void PacketTap::remove_sink(const PacketSink* sink) {
    std::shared_ptr<PacketSink> old;
    std::lock_guard lock(mutex_);
    // A listener that was already replaced must not unhook its successor.
    if (sink_.get() != sink) return;
    old = std::move(sink_);
    sink_.reset();
    listening_ = false;
}

void PacketTap::stream_began(RtpDepacketizer::Codec codec) {
    if (!listening()) return;
    std::lock_guard lock(mutex_);
    if (sink_) sink_->stream_began(codec);
}

void PacketTap::offer(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit) {
    if (!listening()) return;
    // Taken before the scan and the wait for the lock, so that neither delays the time of arrival.
    const auto now = std::chrono::steady_clock::now();
    const bool key = is_key_unit(codec, unit);
    std::lock_guard lock(mutex_);
    if (sink_) sink_->unit(unit, key, now);
}

bool is_key_unit(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit) {
    bool key = false;
    each_nal(codec, unit, [&](int type, std::span<const std::uint8_t>) {
        if (codec == RtpDepacketizer::Codec::H264 ? type == 5 : (type >= 16 && type <= 21)) key = true;
    });
    return key;
}

bool has_parameter_sets(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit) {
    int seen = 0;
    each_nal(codec, unit, [&](int type, std::span<const std::uint8_t>) {
        if (codec == RtpDepacketizer::Codec::H264 ? type == 7 : type == 33) seen |= 1;  // SPS
        if (codec == RtpDepacketizer::Codec::H264 ? type == 8 : type == 34) seen |= 2;  // PPS
    });
    return seen == 3;
}

std::vector<std::uint8_t> parameter_sets_of(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit) {
    // Stream order is kept, and a set that is repeated in the unit is repeated here.
    std::vector<std::uint8_t> out;
    each_nal(codec, unit, [&](int type, std::span<const std::uint8_t> nal) {
        if (!is_parameter_set(codec, type)) return;
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    });
    return out;
}

}  // namespace kavrel

// The own RTSP reader's decoder: decodes each picture as it arrives (the lowest delay), and
// when the pictures wait ever longer for it (a 4K camera on a modest machine) decodes on frame
// threads from the next key frame on, until the machine has room again (DecodePacer's rules).
// The console says once when it changes and why.
//
// For benchmarks and tests:
//   KAVREL_DECODE_PACING=off              never changes (how the reader decoded before)
//   KAVREL_DECODE_SLOWDOWN_US=N           test knob: each H.264 picture takes N µs longer to decode,
//   KAVREL_DECODE_SLOWDOWN_PICTURES=M     for the first M pictures of each stream (all when unset);
//                                         slept row by row on the thread that decodes it, so frame
//                                         threads share it as they share real work.
// Read once by the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "video/access_unit_decoder.h"
#include "video/decode_pacer.h"
#include "video/frame.h"
#include "video/rtp_depacketizer.h"

namespace kavrel {

class PacedDecoder {
public:
    // `parameter_sets`: the session description's, Annex B, put in front of the key frame a new
    // decoder starts at. Throws as AccessUnitDecoder does.
    PacedDecoder(RtpDepacketizer::Codec codec, std::vector<std::uint8_t> parameter_sets);

    // Decodes one access unit, stamped `rtp_timestamp`, and hands on the pictures it completes,
    // in order (across a change too: the frame threads' last pictures come first).
    void decode(std::span<const std::uint8_t> unit, std::uint32_t rtp_timestamp,
                const std::function<void(Frame)>& on_picture);

    // 0 while each picture is decoded as it arrives, else the frame threads decoding.
    int frame_threads() const;

private:
    std::unique_ptr<AccessUnitDecoder> make_decoder(int level) const;
    void change_to(int level, Micros now, const std::function<void(Frame)>& on_picture);

    const RtpDepacketizer::Codec codec_;
    const std::vector<std::uint8_t> parameter_sets_;
    DecodeWait wait_;
    DecodePacer pacer_;
    std::unique_ptr<AccessUnitDecoder> decoder_;
    std::int64_t slowed_left_ = 0;  // pictures still to slow down (-1: all)
    std::vector<std::uint8_t> stream_sets_;  // the latest parameter sets in the stream
    std::vector<std::uint8_t> key_unit_;     // the parameter sets and a key frame, for a new decoder
};

}  // namespace kavrel

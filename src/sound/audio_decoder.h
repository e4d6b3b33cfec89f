// The camera's sound decoded with libavcodec (G.711 A-law and mu-law, AAC), as mono 16-bit
// blocks, each with the RTP timestamp of its first sample.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "sound/sdp_audio_track.h"

namespace kavrel::sound {

class AudioDecoder {
public:
    using BlockHandler = std::function<void(std::uint32_t rtp_timestamp, std::span<const std::int16_t> samples)>;

    // Throws std::runtime_error when libavcodec cannot decode the track.
    explicit AudioDecoder(const AudioTrack& track);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // One RTP payload with its timestamp; damaged data is dropped (the decoder goes on).
    void decode(std::uint32_t rtp_timestamp, std::span<const std::uint8_t> payload, const BlockHandler& on_block);
    // Samples per second of the blocks.
    int rate() const { return rate_; }

private:
    // The samples it gave.
    int decode_unit(std::uint32_t rtp_timestamp, std::span<const std::uint8_t> unit, const BlockHandler& on_block);
    struct Codec;
    std::unique_ptr<Codec> codec_;
    AudioTrack track_;
    int rate_;
};

}  // namespace kavrel::sound

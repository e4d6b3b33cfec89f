// Which audio track of a session description the live view plays: the first one in a codec
// it decodes (G.711 A-law or mu-law, AAC in RFC 3640's high-bit-rate mode), else nothing with
// the reason, which the console says once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrel::sound {

enum class AudioCodec { Pcma, Pcmu, Aac };

struct AudioTrack {
    AudioCodec codec = AudioCodec::Pcma;
    int payload_type = 8;
    int clock_rate = 8000;
    int channels = 1;
    std::string setup_url;
    // AAC only: the AudioSpecificConfig (fmtp "config") and the AU header's field sizes in bits.
    std::vector<std::uint8_t> aac_config;
    int size_length = 13;
    int index_length = 3;
    int index_delta_length = 3;
};

// Why a stream plays no sound, for the console.
struct NoAudio {
    std::string why;
};

// `base`: what relative controls are resolved against (as for the video track).
std::variant<AudioTrack, NoAudio> find_audio_track(std::string_view sdp, const std::string& base);

// The codec's name as the console prints it ("PCMA/8000").
std::string describe(const AudioTrack& track);

}  // namespace kavrel::sound

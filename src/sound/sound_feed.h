// What a reader tells the sound, on its own thread: the audio track it set up (or why the
// stream plays none), the audio's RTP packets, both tracks' RTCP, and each picture's RTP
// timestamp as the picture is handed on to be shown. Every call returns at once: a reader is
// never held up by the sound.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sound/sdp_audio_track.h"
#include "sound/sound_clock.h"

namespace kavrel {

class SoundFeed {
public:
    virtual ~SoundFeed() = default;
    // A new session plays `track` (what came before is forgotten).
    virtual void audio_track(const sound::AudioTrack& track) = 0;
    // A new session plays no sound, for the reason given.
    virtual void no_sound(const std::string& why) = 0;
    virtual void audio_packet(std::span<const std::uint8_t> rtp) = 0;
    virtual void rtcp(sound::Track track, std::span<const std::uint8_t> compound) = 0;
    // A picture with this RTP timestamp (90 kHz) goes to the screen now.
    virtual void picture(std::uint32_t rtp_timestamp) = 0;
    // The same from a reader that puts both tracks on one time line itself (GStreamer's, from
    // the sender reports it reads): camera time in seconds instead of timestamps and reports.
    virtual void timed_audio_packet(std::span<const std::uint8_t> rtp, double camera_time) = 0;
    virtual void timed_picture(double camera_time) = 0;
};

}  // namespace kavrel

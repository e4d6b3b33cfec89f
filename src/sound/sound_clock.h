// The sound clock: where a sound block stands against the pictures of the same camera.
// Both tracks' RTP timestamps are put on one camera time line: the NTP times of the camera's
// sender reports once both tracks have had one, else each track tied at its first packet to
// the moment it arrived. The pictures then say when camera time shows on screen here (the
// median of the last pictures' shown-minus-camera times), and the playout rule says what to do
// with the sound that would be played now: keep, stretch a little, skip ahead, or wait.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace kavrel::sound {

enum class Track { Audio, Video };

class SoundClock {
public:
    SoundClock(int audio_rate, int video_rate = 90000);

    // The camera's sender report for a track: its NTP time (32.32) at RTP timestamp `rtp`.
    void sender_report(Track track, std::uint64_t ntp, std::uint32_t rtp);
    // Every packet (the first one ties the track when the camera sends no reports); `local` in
    // seconds of our steady clock.
    void packet(Track track, std::uint32_t rtp, double local);
    // The camera time of a timestamp, in seconds; nothing before the track's first packet.
    std::optional<double> camera_time(Track track, std::uint32_t rtp) const;
    // Whether camera time comes from the sender reports (else from the first packets).
    bool from_sender_reports() const { return audio_.report && video_.report; }
    // Counts changes of the time line (from first packets to sender reports): times from
    // before a change do not compare with times after it.
    int epoch() const { return epoch_; }

private:
    struct Anchor {
        double seconds = 0;
        std::uint32_t rtp = 0;
    };
    struct Tie {
        int rate = 1;
        std::optional<Anchor> report;
        std::optional<Anchor> first;
    };
    Tie& of(Track track) { return track == Track::Audio ? audio_ : video_; }
    const Tie& of(Track track) const { return track == Track::Audio ? audio_ : video_; }

    Tie audio_, video_;
    int epoch_ = 0;
};

// When camera time shows on screen: fed with each picture's camera time and the moment it was
// shown (seconds of our steady clock).
class PictureTimeline {
public:
    static constexpr std::size_t kWindow = 31;

    void picture_shown(double camera_time, double local);
    void clear();
    // Local time at which `camera_time` shows; nothing before the first picture.
    std::optional<double> local_time_of(double camera_time) const;
    std::optional<double> camera_time_at(double local) const;
    // The camera time of the newest picture shown.
    std::optional<double> newest_picture() const { return newest_; }

private:
    std::optional<double> offset() const;
    std::deque<double> offsets_;  // shown minus camera time, newest last
    std::optional<double> newest_;
};

// What the player holds when it decides: the camera time of its next sample, how much sound it
// holds from there, whether it is playing (or silent, waiting), and the reserve it keeps
// against the packets' uneven arrival.
struct Held {
    double next = 0;
    double seconds = 0;
    bool playing = false;
    double reserve = 0.03;
};

// What to do with the sound held when the sample written now will play while the picture of
// camera time `due` shows. Sound that arrives late (after its picture) can only be played as
// soon as it comes: it is never dropped below the reserve, which would only open gaps.
struct Correction {
    enum class Kind {
        Keep,     // in step, or as early as it can be: play on
        Stretch,  // a little ahead: play one sample twice per block
        Squeeze,  // a little behind with sound to spare: leave one sample out per block
        Skip,     // far behind with sound to spare (a late burst): drop `seconds` of sound
        Wait,     // far ahead, ahead of every picture, or not enough to start: silence for now
    } kind = Kind::Keep;
    double seconds = 0;
};

// Inside this the sound counts as in step; beyond `kFar` it is moved at once instead of bent.
inline constexpr double kInStep = 0.005;
inline constexpr double kFar = 0.060;
// Sound is never played further ahead than this of the newest picture shown: on a gap in the
// pictures the sound stops with them.
inline constexpr double kAheadOfPictures = 0.25;

Correction follow_picture(const Held& held, double due, std::optional<double> newest_picture);

// The reserve for packets of `packet_seconds` each: what is held when a packet arrives covers
// the wait for the next one; the reserve covers their uneven arrival, which for long packets
// (AAC's 64 ms, finished by the encoder as its input comes) is up to about a packet, for
// G.711's even 20 ms packets little (at least 20 ms). Every millisecond of it is a millisecond
// the sound comes after its picture (measured, docs/PERFORMANCE.md).
double reserve_for(double packet_seconds);

}  // namespace kavrel::sound

// The camera's sound from the reader to the sound server, in step with the picture. The reader
// hands over packets (SoundFeed: a copy into a bounded queue, nothing more); a thread of the
// player's own decodes them, puts each block on the camera's time line (sound_clock.h) and
// writes 10 ms at a time to the server, taking the sound that belongs with the picture shown
// when that sample is heard: a little stretched or squeezed to follow it, skipped after a gap,
// silence while the sound is ahead of every picture. Muted, no stream is open at the server
// and packets are not even queued.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sound/sound_clock.h"
#include "sound/sound_feed.h"

namespace kavrel::sound {

class SoundPlayer : public SoundFeed {
public:
    // Whether the stream has sound: no stream yet, one without sound, one with.
    enum class State { NoStream, NoSound, Sound };
    struct Stats {
        std::uint64_t packets = 0;          // audio packets received
        std::uint64_t dropped_packets = 0;  // beyond the queue's bound
        std::uint64_t chunks_written = 0;   // 10 ms each
        std::uint64_t underruns = 0;        // the server's buffer found empty before a write
        std::uint64_t skips = 0, waits = 0, stretches = 0, squeezes = 0;
        // This session's tracks are tied by the camera's sender reports (else by first packets;
        // always for a reader that gives camera times itself).
        bool tied_by_reports = false;
        std::uint64_t sessions = 0;  // streams with sound so far
    };
    static constexpr std::size_t kMaxQueuedPackets = 256;
    // The sound server's buffer: measured without gaps down to 10 ms on a null sink
    // (docs/PERFORMANCE.md); 20 leaves room for a loaded machine.
    static constexpr std::chrono::milliseconds kServerBuffer{20};

    SoundPlayer();
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    void set_muted(bool muted);
    // 0-100.
    void set_volume(int percent);
    State state() const;
    // Called with each new state and its reason (empty with sound) on the reader's thread, or
    // on the caller's for forget(); must not block.
    void set_state_listener(std::function<void(State, const std::string&)> listener);
    // The stream has ended (disconnect): no sound until the next one says what it has.
    void forget();
    // Ends the thread at once; the feed then takes nothing more.
    void shut_down();
    Stats stats() const;

    void audio_track(const AudioTrack& track) override;
    void no_sound(const std::string& why) override;
    void audio_packet(std::span<const std::uint8_t> rtp) override;
    void rtcp(Track track, std::span<const std::uint8_t> compound) override;
    void picture(std::uint32_t rtp_timestamp) override;
    void timed_audio_packet(std::span<const std::uint8_t> rtp, double camera_time) override;
    void timed_picture(double camera_time) override;

private:
    struct Packet {
        std::uint32_t timestamp;
        std::vector<std::uint8_t> payload;
        std::optional<double> camera_time;  // given by the reader
    };
    void take_packet(std::span<const std::uint8_t> rtp, std::optional<double> camera_time);
    void run();
    void change_state(State state, const std::string& why);
    static double now_seconds();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool muted_ = true;
    int volume_ = 80;
    int generation_ = 0;  // a new session each time
    std::optional<AudioTrack> track_;
    std::optional<std::uint32_t> audio_ssrc_;
    SoundClock clock_{8000};
    PictureTimeline timeline_;
    int timeline_epoch_ = 0;
    bool timed_ = false;  // this session's reader gives camera times
    std::deque<Packet> queue_;
    Stats stats_;
    State state_ = State::NoStream;
    std::string reported_;  // what the console was told last
    std::function<void(State, const std::string&)> listener_;
    std::thread thread_;
};

}  // namespace kavrel::sound

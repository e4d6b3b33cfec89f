/*
 * Takes audio packets and picture times from the reader and plays the sound in 10 ms chunks that
 * follow the picture on screen. The feed methods work under mutex_: they update the clock and the
 * picture timeline, queue packet copies and wake the thread. That thread, run(), takes the queue
 * and copies of the clock and timeline under the lock, then decodes, places blocks in HeldSound by
 * camera time and writes to PulseOutput with the lock released. A new track, no_sound() and
 * forget() raise generation_, which makes run() drop its decoder and held blocks.
 */
#include "sound/sound_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifdef __linux__
#include <pthread.h>
#endif

#include "sound/audio_decoder.h"
#include "sound/pulse_output.h"
#include "sound/rtcp_report.h"

namespace kavrel::sound {
namespace {

// Decoded sound kept ahead of playing; beyond it the oldest goes.
constexpr double kMaxHeldSeconds = 3.0;

struct Block {
    double start = 0;  // camera time of the first sample
    std::vector<std::int16_t> samples;
    // Samples already played or skipped; start does not move with them, so the next sample's time
    // is start + used / rate.
    std::size_t used = 0;
};

// The decoded sound waiting to be played, in camera-time order.
class HeldSound {
public:
    explicit HeldSound(int rate) : rate_(rate) {}
    void clear() { blocks_.clear(); }
    bool empty() const { return blocks_.empty(); }
    void add(double start, std::span<const std::int16_t> samples) {
        // A block that overlaps the end of what is held (a repeat) is cut to fit.
        std::size_t skip = 0;
        if (!blocks_.empty()) {
            const double end = end_time();
            // Half a sample of tolerance keeps rounding in the times from counting as an overlap.
            // At 8000 Hz, with the held sound ending at 10.000 s, a block of 160 samples from
            // 9.990 s gives skip = 80, and the remaining 80 start at 10.000 s.
            if (start < end - 0.5 / rate_) skip = static_cast<std::size_t>(std::lround((end - start) * rate_));
        }
        if (skip >= samples.size()) return;
        // A maximum that fades by 1% a block: after 40 ms packets, a 20 ms one gives max(39.6, 20)
        // ms, so a change to shorter packets lowers the value slowly.
        block_seconds_ = std::max(block_seconds_ * 0.99, double(samples.size()) / rate_);
        Block block{start + double(skip) / rate_, {samples.begin() + skip, samples.end()}, 0};
        blocks_.push_back(std::move(block));
        held_ += samples.size() - skip;
        while (held_ > kMaxHeldSeconds * rate_ && !blocks_.empty()) drop_front();
    }
    // The caller checks empty() first, because front() of an empty deque is undefined.
    double next_time() const { return blocks_.front().start + double(blocks_.front().used) / rate_; }
    double seconds() const { return double(held_) / rate_; }
    // The longest block lately: the packets' length, for the reserve.
    double block_seconds() const { return block_seconds_; }
    // Drops `seconds` of sound from the front.
    void skip(double seconds) {
        const double until = next_time() + seconds;
        while (!blocks_.empty()) {
            Block& b = blocks_.front();
            const double end = b.start + double(b.samples.size()) / rate_;
            if (end <= until) {
                drop_front();
                continue;
            }
            // The limit may lie in a gap before this block; max() then gives 0 and the block stays
            // whole. Otherwise the cut falls inside it: for a block of 1000 samples at 8000 Hz
            // from 5 s, a limit of 5.0625 s gives at = 500.
            const auto at = static_cast<std::size_t>(std::max(0.0, (until - b.start) * rate_));
            if (at > b.used) {
                held_ -= at - b.used;
                b.used = at;
            }
            break;
        }
    }
    // Up to `count` samples that follow one another without a gap, appended to `out`.
    void take(std::size_t count, std::vector<std::int16_t>& out) {
        while (count > 0 && !blocks_.empty()) {
            Block& b = blocks_.front();
            const std::size_t n = std::min(count, b.samples.size() - b.used);
            out.insert(out.end(), b.samples.begin() + b.used, b.samples.begin() + b.used + n);
            b.used += n;
            held_ -= n;
            count -= n;
            if (b.used < b.samples.size()) break;
            // Worked out before pop_front(), which destroys the block that b refers to.
            const double end = b.start + double(b.samples.size()) / rate_;
            blocks_.pop_front();
            // A gap: the rest waits for the playout rule.
            if (!blocks_.empty() && blocks_.front().start > end + 0.002) break;
        }
    }

private:
    double end_time() const {
        const Block& b = blocks_.back();
        return b.start + double(b.samples.size()) / rate_;
    }
    void drop_front() {
        held_ -= blocks_.front().samples.size() - blocks_.front().used;
        blocks_.pop_front();
    }
    int rate_;
    std::deque<Block> blocks_;
    std::size_t held_ = 0;
    double block_seconds_ = 0;
};

}  // namespace

// thread_ is the last member declared, so the mutex, queue and flags that run() uses exist before
// the thread starts.
SoundPlayer::SoundPlayer() : thread_([this] { run(); }) {
#ifdef __linux__
    // Named, so that its CPU can be told apart (top -H, the sound benchmark).
    pthread_setname_np(thread_.native_handle(), "kavrel-sound");
#endif
}

SoundPlayer::~SoundPlayer() { shut_down(); }

void SoundPlayer::shut_down() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        listener_ = nullptr;
    }
    wake_.notify_all();
    // A listener called from run() may come here on the player's own thread, where join() would
    // wait for itself. After a join, joinable() lets a second call, such as the destructor's,
    // pass.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

double SoundPlayer::now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SoundPlayer::set_muted(bool muted) {
    {
        const std::lock_guard lock(mutex_);
        muted_ = muted;
        queue_.clear();
    }
    wake_.notify_all();
}

void SoundPlayer::set_volume(int percent) {
    const std::lock_guard lock(mutex_);
    volume_ = std::clamp(percent, 0, 100);
}

SoundPlayer::State SoundPlayer::state() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

void SoundPlayer::set_state_listener(std::function<void(State, const std::string&)> listener) {
    const std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

SoundPlayer::Stats SoundPlayer::stats() const {
    const std::lock_guard lock(mutex_);
    Stats stats = stats_;
    stats.tied_by_reports = track_ && (timed_ || clock_.from_sender_reports());
    return stats;
}

void SoundPlayer::change_state(State state, const std::string& why) {
    std::function<void(State, const std::string&)> listener;
    {
        const std::lock_guard lock(mutex_);
        state_ = state;
        // Copied under the lock and called after it is released, so a listener may call state() or
        // stats() without a deadlock.
        listener = listener_;
        // The console hears of each change once, not at every reconnect.
        const std::string line = state == State::Sound ? "Sound: " + why : state == State::NoSound ? "Sound: none (" + why + ")" : "";
        if (!line.empty() && line != reported_) {
            reported_ = line;
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    if (listener) listener(state, state == State::Sound ? std::string() : why);
}

void SoundPlayer::audio_track(const AudioTrack& track) {
    {
        const std::lock_guard lock(mutex_);
        track_ = track;
        audio_ssrc_.reset();
        ++stats_.sessions;
        timed_ = false;
        // A new session may start its RTP timestamps anywhere and at another clock rate, so
        // neither the old mapping nor the picture times placed by it can be kept.
        clock_ = SoundClock(track.clock_rate);
        timeline_.clear();
        timeline_epoch_ = 0;
        queue_.clear();
        ++generation_;
    }
    wake_.notify_all();
    change_state(State::Sound, describe(track) + " from the camera");
}

void SoundPlayer::no_sound(const std::string& why) {
    {
        const std::lock_guard lock(mutex_);
        track_.reset();
        queue_.clear();
        ++generation_;
    }
    wake_.notify_all();
    change_state(State::NoSound, why);
}

void SoundPlayer::forget() {
    {
        const std::lock_guard lock(mutex_);
        track_.reset();
        queue_.clear();
        ++generation_;
    }
    wake_.notify_all();
    change_state(State::NoStream, "");
}

void SoundPlayer::audio_packet(std::span<const std::uint8_t> rtp) { take_packet(rtp, std::nullopt); }

void SoundPlayer::timed_audio_packet(std::span<const std::uint8_t> rtp, double camera_time) {
    take_packet(rtp, camera_time);
}

void SoundPlayer::timed_picture(double camera_time) {
    const double now = now_seconds();
    const std::lock_guard lock(mutex_);
    if (!track_) return;
    timed_ = true;
    timeline_.picture_shown(camera_time, now);
}

void SoundPlayer::take_packet(std::span<const std::uint8_t> rtp, std::optional<double> camera_time) {
    RtpHeader header;
    if (!read_rtp_header(rtp, header)) return;
    bool queued = false;
    {
        const std::lock_guard lock(mutex_);
        if (!track_ || stopping_ || header.payload_type != track_->payload_type) return;
        ++stats_.packets;
        if (!audio_ssrc_) audio_ssrc_ = header.ssrc;
        // Done before the mute check: the clock keeps following the stream while muted, so it is
        // up to date when the sound is turned on.
        clock_.packet(Track::Audio, header.timestamp, now_seconds());
        if (muted_) return;
        // A full queue loses its oldest packet, so the newest ones are kept and the reader does
        // not wait for room.
        if (queue_.size() >= kMaxQueuedPackets) {
            queue_.pop_front();
            ++stats_.dropped_packets;
        }
        if (camera_time) timed_ = true;
        // The payload is copied because rtp is a view of the caller's buffer, and run() reads the
        // packet after this call has returned.
        queue_.push_back({header.timestamp, {header.payload.begin(), header.payload.end()}, camera_time});
        queued = true;
    }
    if (queued) wake_.notify_one();
}

void SoundPlayer::rtcp(Track track, std::span<const std::uint8_t> compound) {
    const auto reports = read_sender_reports(compound);
    if (reports.empty()) return;
    const std::lock_guard lock(mutex_);
    if (!track_) return;
    for (const SenderReport& report : reports)
        clock_.sender_report(track, report.ntp, report.rtp_timestamp);
}

void SoundPlayer::picture(std::uint32_t rtp_timestamp) {
    const double now = now_seconds();
    const std::lock_guard lock(mutex_);
    if (!track_) return;
    clock_.packet(Track::Video, rtp_timestamp, now);
    // A new epoch means that camera times are on another time line; picture times from the old one
    // cannot be compared with them.
    if (clock_.epoch() != timeline_epoch_) {
        timeline_.clear();
        timeline_epoch_ = clock_.epoch();
    }
    if (const auto camera = clock_.camera_time(Track::Video, rtp_timestamp)) timeline_.picture_shown(*camera, now);
}

void SoundPlayer::run() {
    int generation = -1;
    std::unique_ptr<AudioDecoder> decoder;
    std::unique_ptr<PulseOutput> output;
    HeldSound held(8000);
    int rate = 8000;
    int held_epoch = 0;
    std::string output_failure;  // said once
    std::vector<Packet> packets;
    std::vector<std::int16_t> chunk;
    bool writing = false;
    bool playing = false;  // the last block written held sound

    for (;;) {
        std::optional<AudioTrack> track;
        bool muted = true;
        int volume = 0;
        SoundClock clock{8000};
        PictureTimeline timeline;
        packets.clear();
        {
            std::unique_lock lock(mutex_);
            // With an output open the loop does not wait here, because the next 10 ms are due even
            // when no packet has come. Without one it sleeps until there is something to play, for
            // 200 ms at most.
            if (!output)
                wake_.wait_for(lock, std::chrono::milliseconds(200),
                               [&] { return stopping_ || (!muted_ && track_ && (!queue_.empty() || generation != generation_)); });
            if (stopping_) return;
            track = track_;
            muted = muted_;
            volume = volume_;
            if (generation != generation_) {
                generation = generation_;
                decoder.reset();
                held.clear();
            }
            if (!muted && track) {
                // Moved out in one go, so decoding needs no lock. The clock and timeline are
                // copied under the same lock and so match these packets.
                packets.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
                queue_.clear();
                clock = clock_;
                timeline = timeline_;
            }
        }
        if (muted || !track) {
            output.reset();
            held.clear();
            writing = false;
            continue;
        }
        if (!decoder) {
            try {
                decoder = std::make_unique<AudioDecoder>(*track);
            } catch (const std::exception& e) {
                change_state(State::NoSound, e.what());
                const std::lock_guard lock(mutex_);
                track_.reset();
                continue;
            }
            rate = decoder->rate();
            // Positions are counted in samples of the decoder's rate, so a new decoder gets a new
            // store; an output opened at another rate cannot be kept either.
            held = HeldSound(rate);
            if (output && output->rate() != rate) output.reset();
        }
        if (clock.epoch() != held_epoch) {
            held.clear();  // placed on the other time line
            held_epoch = clock.epoch();
        }
        for (const Packet& packet : packets)
            decoder->decode(packet.timestamp, packet.payload, [&](std::uint32_t timestamp, std::span<const std::int16_t> samples) {
                // The difference is taken unsigned and read as signed, so it survives the wrap of
                // the 32-bit timestamp: from 4294967290 to 10 it is 16 ticks, added as 16 / rate
                // seconds. Without a reader's time the clock places the samples, and those it
                // cannot place are left out.
                const auto start =
                    packet.camera_time
                        ? std::optional<double>(*packet.camera_time +
                                                double(static_cast<std::int32_t>(timestamp - packet.timestamp)) / rate)
                        : clock.camera_time(Track::Audio, timestamp);
                if (start) held.add(*start, samples);
            });

        if (!output) {
            std::string why;
            output = PulseOutput::open(rate, kServerBuffer, why);
            if (!output) {
                if (why != output_failure) {
                    std::printf("Sound: the sound server cannot play it (%s)\n", why.c_str());
                    std::fflush(stdout);
                    output_failure = why;
                }
                // Only shutting down ends this pause early; notifications for new packets do not,
                // so opening is tried about once a second.
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; });
                continue;
            }
            output_failure.clear();
            writing = false;
        }

        // The next 10 ms: the sound of the camera time on screen when they are heard.
        const std::size_t count = static_cast<std::size_t>(rate / 100);
        const auto latency = output->latency();
        // writing is false until the first chunk has gone to a new output, whose empty buffer is
        // no underrun.
        if (writing && latency < std::chrono::milliseconds(2)) {
            const std::lock_guard lock(mutex_);
            ++stats_.underruns;
        }
        chunk.clear();
        // A chunk written now is heard after what the server still holds, so the picture time is
        // asked for that later moment: with 20 ms of latency, the one 20 ms from now.
        const auto due = timeline.camera_time_at(now_seconds() + std::chrono::duration<double>(latency).count());
        // Wait stands when no picture time is known or nothing is held; the chunk then stays empty
        // and goes out as silence.
        Correction correction{Correction::Kind::Wait, 0};
        if (due && !held.empty())
            correction = follow_picture({held.next_time(), held.seconds(), playing, reserve_for(held.block_seconds())},
                                        *due, timeline.newest_picture());
        switch (correction.kind) {
        case Correction::Kind::Keep: held.take(count, chunk); break;
        case Correction::Kind::Stretch:
            // One sample fewer is taken and the last one repeated: at 8000 Hz, 79 become 80, so
            // the sound falls back by one sample per chunk.
            held.take(count - 1, chunk);
            if (!chunk.empty()) chunk.push_back(chunk.back());
            break;
        case Correction::Kind::Squeeze:
            // One sample more is taken and the middle one left out: at 8000 Hz, index 40 of 81.
            // When a gap or the end of the held sound gave no extra sample, nothing is removed.
            held.take(count + 1, chunk);
            if (chunk.size() > count) chunk.erase(chunk.begin() + static_cast<long>(chunk.size() / 2));
            break;
        case Correction::Kind::Skip:
            held.skip(correction.seconds);
            if (!held.empty()) held.take(count, chunk);
            break;
        case Correction::Kind::Wait: break;
        }
        {
            const std::lock_guard lock(mutex_);
            ++stats_.chunks_written;
            switch (correction.kind) {
            case Correction::Kind::Skip: ++stats_.skips; break;
            case Correction::Kind::Wait: ++stats_.waits; break;
            case Correction::Kind::Stretch: ++stats_.stretches; break;
            case Correction::Kind::Squeeze: ++stats_.squeezes; break;
            default: break;
            }
        }
        // Read before the padding below, after which silence could not be told from held sound by
        // the chunk's size.
        playing = !chunk.empty();
        chunk.resize(count, 0);
        // The product is an int, so it does not overflow 16 bits, and dividing last keeps the
        // precision: 1000 at 80 gives 800.
        if (volume < 100)
            for (auto& sample : chunk) sample = static_cast<std::int16_t>(sample * volume / 100);
        std::string why;
        // After a failed write the next pass opens a new output; the chunk already taken is not
        // played again.
        if (!output->write(chunk, why)) {
            std::printf("Sound: the sound server stopped playing it (%s)\n", why.c_str());
            std::fflush(stdout);
            output.reset();
            continue;
        }
        writing = true;
    }
}

}  // namespace kavrel::sound

// The clips of motion events: the camera's own compressed stream copied, not re-encoded,
// from the packets our RTSP reader already receives (video/packet_tap.h), into Matroska files
// written by libavformat. The last seconds are kept in a bounded ring (motion/packet_ring.h)
// so that a clip starts at the key frame at or before `pre_roll` seconds ahead of its event;
// it ends `post_roll` seconds after motion ended. The writing runs on a thread of its own, so
// neither the reader nor the window waits for the disk. A camera read through GStreamer gives
// no packets here: its events have no clip, which the console says once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "motion/packet_ring.h"
#include "video/packet_tap.h"

namespace kavrel {

// A clip's length in seconds as its file says (libavformat), or -1 when it cannot be read.
double clip_length(const std::string& path);

class ClipRecorder : public PacketSink, public std::enable_shared_from_this<ClipRecorder> {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxPreRoll = 30;
    // The ring's bound: 16 MB holds a 3 s pre-roll behind a 4 s key-frame distance up to
    // about 18 Mbit/s.
    static constexpr std::size_t kRingBytes = 16u << 20;
    static constexpr std::size_t kMaxClips = 4;
    // How much earlier than the detector saw a picture its packet arrived, at most (decoding,
    // the display loop, the worker's wait); and what the ring keeps beyond the pre-roll for
    // the detector's own delay (the minimum duration, a busy machine).
    static constexpr double kReaderLead = 0.25;
    static constexpr double kRingMargin = 2.0;

    ClipRecorder();
    ~ClipRecorder() override;

    // On: the ring fills from the reader's packets; off: nothing is kept.
    void set_rolls(bool on, int pre_roll, int post_roll);
    // Starts a clip of the event that began at `event_start` into `folder`/`name` (or the next
    // free numbered name: a file is never replaced). The path, or "" when none can be made.
    // Times in seconds of the steady clock; the clip starts at the key frame at or before
    // `event_start` - pre_roll - kReaderLead.
    std::string begin(const std::string& folder, const std::string& name, double event_start, int width, int height);
    // Motion ended (its last moving picture at `last_motion`): the clips under way end
    // `post_roll` after it.
    void motion_ended(double last_motion);
    // Closing: every clip is ended now, finished and closed (playable) within `limit`.
    void finish_all(std::chrono::milliseconds limit);
    // Called on the writing thread with each finished clip's path.
    void set_on_finished(std::function<void(const std::string& path, double seconds)> done);

    std::size_t ring_bytes() const;
    int clips_under_way() const;

    // PacketSink (the reader's thread).
    void stream_began(RtpDepacketizer::Codec codec) override;
    void unit(std::span<const std::uint8_t> unit, bool key, Clock::time_point received) override;

private:
    struct Clip;
    void run_writer();
    bool write_some(Clip& clip, std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    motion::PacketRing ring_{kRingBytes};
    bool on_ = false;
    bool received_any_ = false;
    bool told_no_packets_ = false;
    int pre_roll_ = 3;
    int post_roll_ = 5;
    RtpDepacketizer::Codec codec_ = RtpDepacketizer::Codec::H264;
    std::vector<std::uint8_t> parameter_sets_;
    std::vector<std::unique_ptr<Clip>> clips_;
    std::function<void(const std::string&, double)> on_finished_;
    bool stopping_ = false;
    bool abandon_ = false;  // closing took too long: close the clips without writing more
    std::condition_variable finished_;
    std::thread writer_;
};

}  // namespace kavrel

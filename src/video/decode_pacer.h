// When the reader decodes another way so that the picture never falls behind the camera.
// The reader decodes each picture as it arrives, on one thread (slice threads, which a
// one-slice stream cannot use); on a machine too slow for that the pictures wait ever longer.
// Frame threads then decode several pictures at once for a fixed delay of one picture per extra
// thread. Pure rules, fed by the reader once a picture:
//   DecodeWait   how long a picture waited before its decoding began, from the camera's RTP clock
//   DecodePacer  the level to decode at (0: each picture at once; n: n + 1 frame threads), with
//                hysteresis: up when the waits grow, down once the decoder has had room for a while
//   is_idr_unit  whether an access unit starts a picture sequence anew (where a new decoder can start)
//   leading_parameter_sets  the parameter sets an access unit brings in front of its picture
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "video/rtp_depacketizer.h"

namespace kavrel {

using Micros = std::chrono::microseconds;

class DecodeWait {
public:
    // `rtp_timestamp` (90 kHz) of the picture whose decoding begins at `now` (any steady clock).
    // The least difference between the two clocks seen is "no wait"; it creeps up by 1 ms a
    // second, so that a camera clock slower than ours never reads as a growing wait. The
    // camera's time is the latest stamp seen (pictures sent out of order, B-frames, wait for
    // none of theirs); a jump (back by more than 1 s, ahead by more than 10 s) starts anew.
    Micros on_picture(std::uint32_t rtp_timestamp, Micros now);
    // The camera's time of the last picture, from its first one.
    Micros stream_time() const { return Micros(stream_ticks_ * 100 / 9); }

private:
    bool started_ = false;
    std::uint32_t last_timestamp_ = 0;
    std::int64_t stream_ticks_ = 0;
    Micros last_now_{0};
    Micros baseline_{0};  // our clock less the camera's, when a picture does not wait
};

class DecodePacer {
public:
    struct Picture {
        Micros now;          // when its decoding began
        Micros wait;         // DecodeWait's
        Micros decode_time;  // the reader's time in the decoder for it (blocked while frame threads are busy)
        Micros stream_time;  // DecodeWait::stream_time
        // What one thread would take for a picture now, with the reader's own work on it: its
        // time in the decoder on one thread, on frame threads the time the last picture took
        // its thread; 0 when the decoder cannot tell.
        Micros picture_time{0};
    };

    // Up when every picture of the last kWindow's later half waited kBehind or more (two
    // pictures at 25 a second: a wait of about one picture that does not grow costs less than
    // a picture of fixed delay) and the waits are not draining fast; up to as many frame
    // threads as keep a picture within kThreadShare of the interval each (by the median
    // picture time), and at least one more.
    static constexpr Micros kWindow = std::chrono::seconds(1);
    static constexpr Micros kBehind = std::chrono::milliseconds(80);
    // A backlog that shrinks by at least a quarter of real time drains by itself (a burst
    // after a network stall).
    static constexpr double kDrainShare = 0.25;
    static constexpr double kThreadShare = 0.8;
    // Down after a level was held this long (doubled each time the decoder fell behind again
    // within kFailedWithin of a way down, up to kLongestHold; back to kFirstHold when it fell
    // behind later than that) with no picture waiting kCalm over the last kRoomSpan and
    // the decoder itself never the bottleneck: the median time the reader spent in it below an
    // eighth of the picture interval (the frame threads never made it wait), and where the
    // decoder tells, a picture taking its thread at most kRoomShare of the interval (median)
    // for each thread of the level below.
    static constexpr Micros kFirstHold = std::chrono::seconds(10);
    static constexpr Micros kLongestHold = std::chrono::seconds(320);
    static constexpr Micros kFailedWithin = std::chrono::seconds(30);
    static constexpr Micros kCalm = std::chrono::milliseconds(20);
    static constexpr Micros kRoomSpan = std::chrono::seconds(5);
    static constexpr double kRoomShare = 0.6;

    // `top_level`: the highest level allowed (0: never changes).
    explicit DecodePacer(int top_level) : top_level_(top_level) {}

    // Returns the level wanted from now on (the reader changes at its next key frame).
    int on_picture(const Picture& picture);
    // The reader decodes at `level` from `now` on.
    void applied(int level, Micros now);

    int level() const { return level_; }
    int wanted() const { return wanted_; }
    // What made the last change wanted: the waits of the window's later half (up), or how long
    // the level was held in calm (down).
    Micros behind_by() const { return behind_by_; }
    Micros calm_for() const { return calm_for_; }
    Micros hold() const { return hold_; }

private:
    bool behind(Micros now);
    bool has_room(Micros now) const;
    // The interval between pictures, and the median picture time (0: unknown), over the window.
    Micros interval() const;
    Micros median_picture_time() const;

    const int top_level_;
    int level_ = 0;
    int wanted_ = 0;
    Micros applied_at_{0};
    bool started_ = false;
    Micros last_busy_{0};  // the last picture that waited kCalm or more
    Micros last_down_{-1};  // when the reader last went a level down (-1: never)
    Micros hold_ = kFirstHold;
    Micros behind_by_{0};
    Micros calm_for_{0};
    std::deque<Picture> window_;  // the last kRoomSpan of pictures at this level
};

// Whether the unit holds an IDR picture (H.264 NAL type 5, H.265 types 19-20): a decoder
// started there decodes every picture from it on.
bool is_idr_unit(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit);

// The parameter sets (H.264 SPS and PPS; H.265 VPS, SPS and PPS) among the NAL units in front of
// the unit's first slice, as Annex B; empty when it brings none. Cameras that do not describe
// them in the session repeat them there, and a decoder started later needs them.
std::vector<std::uint8_t> leading_parameter_sets(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit);

}  // namespace kavrel

/*
 * Converts RTP timestamps to camera time, learns from shown pictures how camera time maps to local
 * time, and decides how held sound must be corrected. SoundClock keeps one anchor pair per track
 * and PictureTimeline a window of recent offsets. follow_picture keeps no state and works on what
 * the caller takes from both. Nothing here locks, so callers on several threads must guard the
 * objects themselves.
 */
#include "sound/sound_clock.h"

#include <algorithm>
#include <vector>

#include "sound/rtcp_report.h"

namespace kavrel::sound {

SoundClock::SoundClock(int audio_rate, int video_rate) {
    // The rate divides in camera_time, so it must not be zero.
    audio_.rate = std::max(1, audio_rate);
    video_.rate = std::max(1, video_rate);
}

void SoundClock::sender_report(Track track, std::uint64_t ntp, std::uint32_t rtp) {
    const bool before = from_sender_reports();
    of(track).report = Anchor{ntp_seconds(ntp), rtp};
    // Counts only the switch, when the second track gets its first report; later reports just move
    // the anchor.
    if (!before && from_sender_reports()) ++epoch_;
}

void SoundClock::packet(Track track, std::uint32_t rtp, double local) {
    Tie& tie = of(track);
    if (!tie.first) tie.first = Anchor{local, rtp};
}

std::optional<double> SoundClock::camera_time(Track track, std::uint32_t rtp) const {
    const Tie& tie = of(track);
    const std::optional<Anchor>& anchor = from_sender_reports() ? tie.report : tie.first;
    if (!anchor) return std::nullopt;
    // Signed: a timestamp a little before the anchor (reordering, a report ahead of the packet).
    const auto difference = static_cast<std::int32_t>(rtp - anchor->rtp);
    return anchor->seconds + double(difference) / tie.rate;
}

void PictureTimeline::picture_shown(double camera_time, double local) {
    offsets_.push_back(local - camera_time);
    if (offsets_.size() > kWindow) offsets_.pop_front();
    // A slightly older picture does not move the newest time back; a jump of more than 10 s counts
    // as a restarted time line and does.
    if (!newest_ || camera_time > *newest_ || camera_time < *newest_ - 10.0) newest_ = camera_time;
}

void PictureTimeline::clear() {
    offsets_.clear();
    newest_.reset();
}

std::optional<double> PictureTimeline::offset() const {
    if (offsets_.empty()) return std::nullopt;
    std::vector<double> sorted(offsets_.begin(), offsets_.end());
    // The median keeps a single late picture from shifting the offset. It works on a copy because
    // offsets_ must stay in order of arrival.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    return sorted[sorted.size() / 2];
}

std::optional<double> PictureTimeline::local_time_of(double camera_time) const {
    const auto o = offset();
    if (!o) return std::nullopt;
    return camera_time + *o;
}

std::optional<double> PictureTimeline::camera_time_at(double local) const {
    const auto o = offset();
    if (!o) return std::nullopt;
    return local - *o;
}

Correction follow_picture(const Held& held, double due, std::optional<double> newest_picture) {
    if (!newest_picture || held.next > *newest_picture + kAheadOfPictures) return {Correction::Kind::Wait, 0};
    const double ahead = held.next - due;  // > 0: the sound would play before its picture
    if (ahead > kFar) return {Correction::Kind::Wait, ahead};
    // The reserve is needed only to start; sound already playing may run below it.
    if (!held.playing && held.seconds < held.reserve) return {Correction::Kind::Wait, 0};
    if (ahead > kInStep) return {Correction::Kind::Stretch, ahead};
    if (ahead >= -kInStep) return {Correction::Kind::Keep, 0};
    // Only sound beyond the reserve may go. At 0.1 s late with 0.15 s held and 0.03 s reserve, 0.1
    // s is skipped; with 0.05 s held, the spare 0.02 s only squeezes.
    const double spare = std::min(-ahead, held.seconds - held.reserve);
    if (spare > kFar) return {Correction::Kind::Skip, spare};
    if (spare > kInStep) return {Correction::Kind::Squeeze, spare};
    return {Correction::Kind::Keep, 0};
}

// A 64 ms packet gives 59 ms; a 20 ms packet would give 15 and is raised to 20.
double reserve_for(double packet_seconds) { return std::clamp(packet_seconds - 0.005, 0.02, 0.1); }

}  // namespace kavrel::sound

/*
 * Measures how long each picture waited before its decoding and turns those waits into a decoder
 * thread level; it also scans Annex B units for parameter sets and IDR pictures. DecodeWait
 * compares the RTP clock with the local one, and its result reaches DecodePacer inside a Picture,
 * which joins a sliding window. From that window the pacer derives a wanted level, which stays
 * pending until applied() reports the level in use. That call empties the window, so pictures
 * decoded at different levels are not judged together.
 */
#include "video/decode_pacer.h"

#include <algorithm>
#include <vector>

namespace kavrel {

namespace {

constexpr std::int64_t kTicksPerSecond = 90000;

}  // namespace

Micros DecodeWait::on_picture(std::uint32_t rtp_timestamp, Micros now) {
    // The unsigned subtraction wraps and the cast gives it a sign, so a stamp of 5 after
    // 4294967291 counts as 10 ticks ahead, not as a huge step back.
    const auto delta = static_cast<std::int32_t>(rtp_timestamp - last_timestamp_);
    if (!started_ || delta < -kTicksPerSecond || delta > 10 * kTicksPerSecond) {
        started_ = true;
        last_timestamp_ = rtp_timestamp;
        stream_ticks_ = 0;
        last_now_ = now;
        baseline_ = now;
        return Micros(0);
    }
    if (delta > 0) {
        stream_ticks_ += delta;
        last_timestamp_ = rtp_timestamp;
    }
    const Micros offset = now - stream_time();
    // The creep is a thousandth of the time since the last call, and a smaller offset pulls the
    // baseline down at once, so the result is not negative. After a start at 1,000,000 us, a
    // picture 3600 ticks (40 ms) on that begins at 1,100,000 us has offset 1,060,000 and baseline
    // 1,000,100: it waited 59,900 us.
    baseline_ = std::min(baseline_ + (now - last_now_) / 1000, offset);
    last_now_ = now;
    return offset - baseline_;
}

int DecodePacer::on_picture(const Picture& picture) {
    if (!started_) {
        started_ = true;
        applied_at_ = picture.now;
        last_busy_ = picture.now;
    }
    window_.push_back(picture);
    while (picture.now - window_.front().now > kRoomSpan) window_.pop_front();
    if (picture.wait >= kCalm) last_busy_ = picture.now;
    if (wanted_ != level_) return wanted_;  // waits for the reader's next key frame
    if (level_ < top_level_ && behind(picture.now)) {
        int threads = level_ + 2;
        const Micros per_picture = median_picture_time();
        // With 40 ms between pictures each thread gets 32 ms, so a 70 ms median rounds up to 3
        // threads, which is level 2. An unknown time or interval leaves the single step up.
        const Micros each = Micros(static_cast<std::int64_t>(kThreadShare * static_cast<double>(interval().count())));
        if (per_picture > Micros(0) && each > Micros(0))
            threads = std::max<int>(threads, static_cast<int>((per_picture + each - Micros(1)) / each));
        wanted_ = std::min(top_level_, threads - 1);
    } else if (level_ > 0 && has_room(picture.now)) {
        calm_for_ = picture.now - applied_at_;
        wanted_ = level_ - 1;
    }
    return wanted_;
}

// Takes the smallest wait in each half of the window, so one picture in the later half that waited
// less than kBehind calls off the step up. A picture older than the window must be present, as
// proof that the whole second is covered.
bool DecodePacer::behind(Micros now) {
    const Micros start = now - kWindow;
    const Micros middle = now - kWindow / 2;
    Micros earlier = Micros::max();
    Micros later = Micros::max();
    int count = 0;
    bool covered = false;
    for (const Picture& p : window_) {
        if (p.now < start) {
            covered = true;
            continue;
        }
        ++count;
        Micros& half = p.now < middle ? earlier : later;
        half = std::min(half, p.wait);
    }
    if (!covered || count < 8 || earlier == Micros::max() || later == Micros::max()) return false;
    const auto drained = earlier - later;
    // A least wait that falls from 300 ms to 170 ms drained 130 ms in half a second, above the 125
    // ms limit, so the backlog is left to clear.
    if (later < kBehind || drained.count() >= kDrainShare * static_cast<double>((kWindow / 2).count())) return false;
    behind_by_ = later;
    return true;
}

namespace {

Micros median_of(std::vector<Micros>& times) {
    // Reorders the caller's vector, which must not be empty. For an even count this picks the
    // upper of the two middle values.
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

}  // namespace

Micros DecodePacer::interval() const {
    if (window_.size() < 2) return Micros(0);
    const Micros stream_span = window_.back().stream_time - window_.front().stream_time;
    return std::max(Micros(0), stream_span / static_cast<std::int64_t>(window_.size() - 1));
}

Micros DecodePacer::median_picture_time() const {
    std::vector<Micros> times;
    for (const Picture& p : window_)
        if (p.picture_time > Micros(0)) times.push_back(p.picture_time);
    return times.empty() ? Micros(0) : median_of(times);
}

bool DecodePacer::has_room(Micros now) const {
    if (now - applied_at_ < hold_ || now - last_busy_ < kRoomSpan) return false;
    // on_picture drops pictures older than kRoomSpan, so the front seldom is exactly that old; 4
    // of the 5 seconds count as covered.
    if (window_.size() < 8 || now - window_.front().now < kRoomSpan * 4 / 5) return false;
    const Micros between = interval();
    if (between <= Micros(0)) return false;
    std::vector<Micros> in_decoder;
    in_decoder.reserve(window_.size());
    for (const Picture& p : window_) in_decoder.push_back(p.decode_time);
    if (median_of(in_decoder) >= between / 8) return false;
    // A level down decodes on `level` threads (one at level 1).
    const Micros per_picture = median_picture_time();
    // At level 2 with 40 ms between pictures the limit is 0.6 * 40 * 2 = 48 ms per picture.
    return per_picture == Micros(0) ||
           per_picture.count() <= kRoomShare * static_cast<double>(between.count()) * level_;
}

void DecodePacer::applied(int level, Micros now) {
    if (level > level_) {
        const bool fell_back_soon = last_down_ >= Micros(0) && now - last_down_ <= kFailedWithin;
        hold_ = fell_back_soon ? std::min(hold_ * 2, kLongestHold) : kFirstHold;
    } else if (level < level_) {
        last_down_ = now;
    }
    level_ = level;
    wanted_ = level;
    applied_at_ = now;
    // Counts the change itself as busy, so calm has to be shown anew at this level.
    last_busy_ = now;
    started_ = true;
    window_.clear();
}

namespace {

// The offset of the NAL unit header behind the next start code from `from`, or the unit's size.
std::size_t next_nal(std::span<const std::uint8_t> unit, std::size_t from) {
    for (std::size_t i = from; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) return i + 3;
    return unit.size();
}

}  // namespace

std::vector<std::uint8_t> leading_parameter_sets(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit) {
    std::vector<std::uint8_t> sets;
    const bool h264 = codec == RtpDepacketizer::Codec::H264;
    for (std::size_t at = next_nal(unit, 0); at < unit.size();) {
        const int type = h264 ? unit[at] & 0x1f : (unit[at] >> 1) & 0x3f;
        const bool slice = h264 ? type >= 1 && type <= 5 : type <= 31;
        if (slice) break;
        std::size_t end = next_nal(unit, at);
        const std::size_t next = end;
        if (end < unit.size()) {
            // In 00 00 00 01 67 AA 00 00 00 01 68 the unit at 4 has its next header at 10; `end`
            // goes to 7, then to 6, and 67 AA is copied.
            end -= 3;  // the next start code, and a zero in front of it that makes it four bytes
            if (end > at && unit[end - 1] == 0) --end;
        }
        const bool parameter_set = h264 ? type == 7 || type == 8 : type >= 32 && type <= 34;
        if (parameter_set) {
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), unit.begin() + static_cast<std::ptrdiff_t>(at),
                        unit.begin() + static_cast<std::ptrdiff_t>(end));
        }
        at = next;
    }
    return sets;
}

bool is_idr_unit(RtpDepacketizer::Codec codec, std::span<const std::uint8_t> unit) {
    // Every NAL unit behind a start code (00 00 01; the four-byte form ends the same way).
    for (std::size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
        const std::uint8_t header = unit[i + 3];
        if (codec == RtpDepacketizer::Codec::H264) {
            if ((header & 0x1f) == 5) return true;
        } else {
            const int type = (header >> 1) & 0x3f;
            if (type == 19 || type == 20) return true;
        }
        i += 2;
    }
    return false;
}

}  // namespace kavrel

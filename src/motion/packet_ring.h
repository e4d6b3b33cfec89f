// The last seconds of the camera's compressed pictures, for the clip of a motion event: from
// the key frame at or before the pre-roll up to the newest unit, bounded in bytes. Clips under
// way read from it by position; a unit is dropped only once every clip has taken it (or when
// the byte bound forces it: that clip then misses it, and says so).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace kavrel::motion {

struct RingUnit {
    std::uint64_t index = 0;  // counts every unit since the ring was made
    double time = 0.0;        // seconds, steady clock
    bool key = false;
    std::vector<std::uint8_t> data;
};

class PacketRing {
public:
    // `max_bytes`: the bound, whatever the pre-roll.
    explicit PacketRing(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    void set_pre_roll(double seconds) { pre_roll_ = seconds; }
    // A new stream: nothing before it is kept.
    void clear();
    // Adds a unit; then drops what neither the pre-roll nor a pinned position needs.
    void push(std::span<const std::uint8_t> data, bool key, double time);
    // Units from `index` on stay until unpinned (a clip under way); one pin per clip.
    void pin(std::uint64_t index);
    void unpin(std::uint64_t index);

    // The index of the newest key unit at or before `time` (the clip's first unit); nothing
    // when the ring holds no key unit by then.
    std::optional<std::uint64_t> key_at_or_before(double time) const;
    // The unit with `index`, or nullptr when it is gone or has not come yet.
    const RingUnit* at(std::uint64_t index) const;
    std::uint64_t next_index() const { return next_index_; }

    std::size_t bytes() const { return bytes_; }
    std::size_t units() const { return units_.size(); }
    // Units the byte bound dropped before a pinned clip had them.
    std::size_t forced_drops() const { return forced_drops_; }

private:
    void trim();

    std::size_t max_bytes_;
    double pre_roll_ = 3.0;
    std::deque<RingUnit> units_;
    std::size_t bytes_ = 0;
    std::uint64_t next_index_ = 0;
    std::vector<std::uint64_t> pins_;
    std::size_t forced_drops_ = 0;
};

}  // namespace kavrel::motion

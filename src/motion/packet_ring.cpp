/*
 * Keeps compressed units in arrival order, adding at the back and dropping from the front, with a
 * byte total kept in step. Each push ends in a trim that weighs the pre-roll, the lowest pin and
 * the byte bound; unpinning trims again.
 */
#include "motion/packet_ring.h"

#include <algorithm>

namespace kavrel::motion {

void PacketRing::clear() {
    units_.clear();
    // next_index_ runs on, so an index from the old stream never finds a unit of the new one.
    bytes_ = 0;
}

void PacketRing::push(std::span<const std::uint8_t> data, bool key, double time) {
    RingUnit u;
    u.index = next_index_++;
    u.time = time;
    u.key = key;
    u.data.assign(data.begin(), data.end());
    bytes_ += u.data.size();
    units_.push_back(std::move(u));
    trim();
}

void PacketRing::pin(std::uint64_t index) { pins_.push_back(index); }

void PacketRing::unpin(std::uint64_t index) {
    // Takes out one entry only: two clips pinned at the same index each hold their own pin.
    const auto it = std::find(pins_.begin(), pins_.end(), index);
    if (it != pins_.end()) pins_.erase(it);
    trim();
}

void PacketRing::trim() {
    if (units_.empty()) return;
    const double newest = units_.back().time;
    const std::uint64_t pinned = pins_.empty() ? UINT64_MAX : *std::min_element(pins_.begin(), pins_.end());
    // Drop up to the newest key unit that is itself old enough to start a pre-roll: the units
    // before it are never needed again.
    std::optional<std::size_t> keep_from;
    // With a pre-roll of 3, the newest unit at 10 and keys at 2, 6 and 8, the limit is 7 and the
    // key at 6 becomes the new front.
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (units_[i].time > newest - pre_roll_) break;
        if (units_[i].key) keep_from = i;
    }
    if (keep_from) {
        while (*keep_from > 0 && units_.front().index < pinned) {
            bytes_ -= units_.front().data.size();
            units_.pop_front();
            --*keep_from;
        }
    }
    // The byte bound holds whatever the pins say; the newest unit always stays.
    while (bytes_ > max_bytes_ && units_.size() > 1) {
        if (units_.front().index >= pinned) ++forced_drops_;
        bytes_ -= units_.front().data.size();
        units_.pop_front();
    }
}

std::optional<std::uint64_t> PacketRing::key_at_or_before(double time) const {
    std::optional<std::uint64_t> found;
    for (const RingUnit& u : units_) {
        if (u.time > time) break;
        if (u.key) found = u.index;
    }
    return found;
}

const RingUnit* PacketRing::at(std::uint64_t index) const {
    if (units_.empty() || index < units_.front().index || index > units_.back().index) return nullptr;
    // Indices in the deque have no gaps, so the distance from the front is the position.
    return &units_[static_cast<std::size_t>(index - units_.front().index)];
}

}  // namespace kavrel::motion

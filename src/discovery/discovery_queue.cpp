/*
 * Hands findings from thread to thread through a deque, with a single mutex around each operation.
 */
#include "discovery/discovery_queue.h"

namespace kavrel::discovery {

void DiscoveryQueue::put(FoundCamera found) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(found));
}

// Checking and removing share one lock, so two takers cannot get the same finding.
std::optional<FoundCamera> DiscoveryQueue::take() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    FoundCamera found = std::move(items_.front());
    items_.pop_front();
    return found;
}

bool DiscoveryQueue::empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
}

}  // namespace kavrel::discovery

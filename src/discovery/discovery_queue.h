// The discovery queue: what the probe threads found, on its way to the UI thread.
// Unbounded, first in first out; any thread may put, any thread may take.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace kavrel::discovery {

// One finding: the probed address and the label its manufacturer gave. Nothing says which
// sweep found it.
struct FoundCamera {
    std::string address;
    std::string label;
    bool operator==(const FoundCamera&) const = default;
};

class DiscoveryQueue {
public:
    void put(FoundCamera found);
    // The oldest finding, or nothing when the queue is empty.
    std::optional<FoundCamera> take();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::deque<FoundCamera> items_;
};

}  // namespace kavrel::discovery

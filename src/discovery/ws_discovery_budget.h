// What one WS-Discovery search takes from the replies it hears. Any host of the LAN can forge
// a datagram's source, so a reply is read only when its sender lies inside the swept /24 (where
// its service addresses must lie too); at most 8 service addresses are asked from one sender,
// and at most as many in all as the sweep asks itself: its 254 hosts times its 3 ports.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "discovery/discovery_rules.h"

namespace kavrel::discovery {

// A camera names one or two.
inline constexpr int kMaxAddressesPerSender = 8;
inline constexpr int kMaxAddressesPerSearch = 254 * static_cast<int>(kProbePorts.size());

class ReplyBudget {
public:
    explicit ReplyBudget(std::string base) : base_(std::move(base)) {}

    // True when a reply from `sender` (a dotted address) is to be read at all.
    bool hears(std::string_view sender) const;

    enum class Verdict { Take, SenderFull, SearchFull };
    // Whether the next service address named by `sender` may be asked; take() counts one that is.
    Verdict verdict(const std::string& sender) const;
    void take(const std::string& sender);

    bool full() const { return taken_ >= kMaxAddressesPerSearch; }
    int taken() const { return taken_; }

private:
    std::string base_;
    std::map<std::string, int> per_sender_;
    int taken_ = 0;
};

}  // namespace kavrel::discovery

// The WS-Discovery half of the camera search: a Probe multicast on the interface of the swept
// /24 (sent twice, 100 ms apart), ProbeMatches collected for 1.5 s on the sending socket, and
// every service address inside the /24 asked for its device information as the sweep asks its
// ports. Replies that cannot be used are left, and the console says so once per sender.
//
// Anyone on the LAN can answer, under any source address: only replies from senders inside the
// /24 are read, and one search asks at most as many addresses as the sweep (ws_discovery_budget.h),
// on a bounded set of workers. Replies left for those reasons are told once per search.
//
// The Probe goes out on one interface only, the one holding the swept /24, pinned by its index
// and with a time to live of 1; a loopback base can only ever be probed on a loopback interface.
// Without such an interface nothing is sent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "discovery/probe.h"

namespace kavrel::discovery {

struct MulticastInterface {
    std::string name;
    unsigned index = 0;
    std::string address;  // its IPv4 address that the Probe is sent from
};

// The interface whose IPv4 network holds the /24 of `base` ("a.b.c."), preferring one whose own
// address lies in that /24. For a 127.x base only a loopback interface. Nothing when none does.
std::optional<MulticastInterface> interface_for_sweep(std::string_view base);

struct WsDiscoveryTiming {
    std::chrono::milliseconds resend{100};    // between the two Probes
    std::chrono::milliseconds collect{1500};  // from the first Probe
};

// The device-information queries of one search run on at most this many threads at once.
inline constexpr std::size_t kWsDiscoveryWorkers = 64;

// The whole WS-Discovery search of one sweep, on the calling thread; the device-information
// queries run on its workers. Returns when the collection has ended and every query asked has
// been answered or has timed out; at once when `stop` is requested (queries under way are cut
// off, those not yet begun dropped).
void ws_discovery_search(const std::shared_ptr<DiscoveryShared>& shared, const std::string& base,
                         const std::shared_ptr<const ProbeSettings>& settings, const WsDiscoveryTiming& timing = {},
                         std::stop_token stop = {});

// The WS-Discovery searches started from one window, each on a thread of its own that counts
// among the probes. Used from one thread. stop(), and the destructor, end them all at once and
// join every thread.
class WsDiscoverySearches {
public:
    WsDiscoverySearches() = default;
    ~WsDiscoverySearches();
    WsDiscoverySearches(const WsDiscoverySearches&) = delete;
    WsDiscoverySearches& operator=(const WsDiscoverySearches&) = delete;

    // A new search; false when its thread cannot be started.
    bool start(std::shared_ptr<DiscoveryShared> shared, std::string base,
               std::shared_ptr<const ProbeSettings> settings, WsDiscoveryTiming timing = {});
    void stop();

private:
    struct Running {
        std::shared_ptr<std::atomic<bool>> ended;
        std::jthread thread;
    };
    std::vector<Running> running_;
};

}  // namespace kavrel::discovery

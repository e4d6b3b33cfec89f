// The WS-Discovery half of the camera search: a Probe multicast on the interface of the swept
// /24 (sent twice, 100 ms apart), ProbeMatches collected for 1.5 s on the sending socket, and
// every service address inside the /24 asked for its device information as the sweep asks its
// ports. Replies that cannot be used are left, and the console says so once per sender.
//
// The Probe goes out on one interface only, the one holding the swept /24, pinned by its index
// and with a time to live of 1; a loopback base can only ever be probed on a loopback interface.
// Without such an interface nothing is sent.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The whole WS-Discovery search of one sweep, on the calling thread; the device-information
// queries run on threads of their own (start_search_thread). Returns when the collection ends.
void ws_discovery_search(const std::shared_ptr<DiscoveryShared>& shared, const std::string& base,
                         const std::shared_ptr<const ProbeSettings>& settings, const WsDiscoveryTiming& timing = {});

// Starts ws_discovery_search on a thread that counts among the probes; false when it cannot start.
bool start_ws_discovery(std::shared_ptr<DiscoveryShared> shared, std::string base,
                        std::shared_ptr<const ProbeSettings> settings);

}  // namespace kavrel::discovery

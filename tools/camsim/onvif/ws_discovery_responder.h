// The simulated camera's WS-Discovery side: joins 239.255.255.250:3702 on the interface of its
// address and answers each Probe for ONVIF devices (or for any type) with a ProbeMatches sent
// from its address to the prober, naming its device service. Tests give it other answers (two
// service addresses, broken XML, a flood) through `Replies`.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace camsim::onvif {

class WsDiscoveryResponder {
public:
    // The datagrams to answer a Probe with, given its MessageID.
    using Replies = std::function<std::vector<std::string>(const std::string& message_id)>;

    // Answers with probe_matches(id, {xaddr}). Throws std::runtime_error when it cannot join.
    WsDiscoveryResponder(const std::string& address, const std::string& xaddr);
    WsDiscoveryResponder(const std::string& address, Replies replies);
    ~WsDiscoveryResponder();
    WsDiscoveryResponder(const WsDiscoveryResponder&) = delete;
    WsDiscoveryResponder& operator=(const WsDiscoveryResponder&) = delete;

    // Probes heard so far (each Probe datagram, resent ones included).
    int probes() const { return probes_.load(); }

    // A ProbeMatches relating to `message_id`, one ProbeMatch listing the given XAddrs.
    static std::string probe_matches(const std::string& message_id, const std::vector<std::string>& xaddrs,
                                     const std::string& endpoint = "urn:uuid:5b0c7a52-8f53-4c3e-9a4e-0000c0ffee01");

private:
    void run();

    Replies replies_;
    int listen_fd_ = -1;
    int reply_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> probes_{0};
    std::thread thread_;
};

}  // namespace camsim::onvif

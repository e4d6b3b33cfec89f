// One probe of the camera search: on a thread of its own, for one address, the three ports tried
// at once; each port that takes a TCP connection is asked, in port order, for its ONVIF device
// information, and a camera that answers is put on the discovery queue with its label. Every
// failure is silent.
//
// Probe threads touch nothing but what they hold: the shared state below (kept alive by them)
// and their own copy of the settings. The sweep's are never stopped early; each ends after its
// ports, within its time-outs.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "onvif/http_transport.h"
#include "discovery/discovery_queue.h"

namespace kavrel::discovery {

// What the UI thread shares with the probes: the discovery queue, and the language the
// labels are made in (the current one, changed by the UI thread).
class DiscoveryShared {
public:
    explicit DiscoveryShared(std::string language) : language_(std::move(language)) {}
    DiscoveryQueue queue;
    void set_language(std::string language);
    std::string language() const;

private:
    mutable std::mutex mutex_;
    std::string language_;
};

// The host:port pairs one search has asked for device information. The sweep and WS-Discovery
// find many cameras both ways; the first to claim a pair asks, the other leaves it.
class AskedAddresses {
public:
    // True the first time for this address and port.
    bool claim(const std::string& address, int port);

private:
    std::mutex mutex_;
    std::set<std::pair<std::string, int>> asked_;
};

struct ProbeSettings {
    // The discovery credentials as the sweep found them at its start.
    std::string user;
    std::string password;
    std::chrono::milliseconds connect_timeout{1000};  // of each port test
    // The ONVIF query's own limits: finite, so that every probe ends.
    onvif::TransportOptions onvif{.connect_timeout = std::chrono::milliseconds(1000),
                                  .total_timeout = std::chrono::milliseconds(2000)};
    // Of this search alone: a second search asks again.
    std::shared_ptr<AskedAddresses> asked = std::make_shared<AskedAddresses>();
};

// True when a TCP connection to address:port is made within `timeout`. The connection is
// closed at once; nothing is sent. Refusal, time-out, an unreachable host, a malformed address:
// false.
bool scan_port(const std::string& address, int port, std::chrono::milliseconds timeout);

// The port test for several ports of one address at once, all within the one `timeout`:
// open[i] for ports[i].
std::vector<bool> scan_ports(const std::string& address, std::span<const int> ports,
                             std::chrono::milliseconds timeout);

// The ONVIF query: a session with the credentials, GetDeviceInformation, the Manufacturer's
// label in the shared language put on the queue. Any failure puts nothing and says nothing.
void get_camera_info(DiscoveryShared& shared, const std::string& address, int port, const std::string& user,
                     const std::string& password, const onvif::TransportOptions& options);

// One probe: ports 80, 8899 and 8080 tested at once; the open ones asked in that order, each
// unless this search has asked it already.
void scan_and_get_info(DiscoveryShared& shared, const std::string& address, const ProbeSettings& settings);

// Starts one probe on a detached thread; false when the thread cannot be started.
bool start_probe(std::shared_ptr<DiscoveryShared> shared, std::string address,
                 std::shared_ptr<const ProbeSettings> settings);

// Runs `work` on a joinable thread (never detached) that counts among the running probes from
// this call until `work` has ended and let go of what it holds: the WS-Discovery search and its
// workers. `work` is given the thread's stop token. Throws std::system_error when the thread
// cannot be started.
std::jthread start_counted_thread(std::function<void(std::stop_token)> work);

// Probe threads of this process still running (sweep probes and WS-Discovery threads alike),
// and sweep probes started so far.
int running_probes();
long started_probes();

}  // namespace kavrel::discovery

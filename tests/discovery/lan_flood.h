// What a hostile host of the LAN does to a camera search, for tests inside a network namespace
// of their own: it answers the Probe from forged source addresses, and it names service
// addresses whose ports take a TCP connection and then never answer (or close it at once).
// Also: the peaks of this process's thread count and resident memory while a search runs.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <netinet/in.h>

namespace kavrel::testing {

// Hears the Probe on the loopback and answers the first one with ProbeMatches sent from the
// source addresses of its plan (on the loopback any 127.x address can be a source). It sends
// no faster than the prober reads (before each reply it waits until the prober's receive queue
// has room), so that a whole flood reaches the prober while it listens, however loaded the
// machine; when the prober stops listening it stops sending.
class ForgedReplies {
public:
    struct Reply {
        std::string from;  // the source address it is sent from
        std::string datagram;
    };
    using Plan = std::function<std::vector<Reply>(const std::string& message_id)>;

    // After the Probe it waits (up to 10 s) until `go()` holds, then sends the plan's replies.
    ForgedReplies(Plan plan, std::function<bool()> go);
    ~ForgedReplies();
    ForgedReplies(const ForgedReplies&) = delete;
    ForgedReplies& operator=(const ForgedReplies&) = delete;

    int sent() const { return sent_.load(); }
    // Every reply sent, or the prober gone before the last.
    bool finished() const { return finished_.load(); }

private:
    void run();
    bool send_from(const std::string& source, const std::string& datagram, const sockaddr_in& to);

    Plan plan_;
    std::function<bool()> go_;
    int listen_fd_ = -1;
    int send_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// TCP ports listening on every loopback address at once. `Hang`: each connection is taken and
// held, and nothing is ever sent on it. `Close`: each is closed as soon as it is taken.
class TcpPorts {
public:
    enum class Mode { Hang, Close };
    TcpPorts(int first_port, int count, Mode mode);
    ~TcpPorts();
    TcpPorts(const TcpPorts&) = delete;
    TcpPorts& operator=(const TcpPorts&) = delete;

    int first_port() const { return first_port_; }
    // Connections taken so far, and the distinct addresses (host:port) they were made to.
    int connections() const;
    int addresses_asked() const;

private:
    void run();

    int first_port_;
    Mode mode_;
    std::vector<int> listeners_;
    std::vector<int> held_;
    mutable std::mutex mutex_;
    int connections_ = 0;
    std::set<std::pair<std::string, int>> asked_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// This process's thread count and resident memory, from /proc/self/status; sampled every
// millisecond while it lives, with their highest values.
class ProcessPeaks {
public:
    ProcessPeaks();
    ~ProcessPeaks();
    ProcessPeaks(const ProcessPeaks&) = delete;
    ProcessPeaks& operator=(const ProcessPeaks&) = delete;

    static long threads();
    static long resident_kb();
    long peak_threads() const { return peak_threads_.load(); }
    long peak_resident_kb() const { return peak_resident_kb_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_threads_{0};
    std::atomic<long> peak_resident_kb_{0};
    std::thread thread_;
};

}  // namespace kavrel::testing

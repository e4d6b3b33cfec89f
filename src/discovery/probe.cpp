/*
 * Tests a host's ports with TCP connections and asks the open ones for ONVIF device information,
 * leaving a labelled finding on the shared queue. start_probe puts scan_and_get_info on a detached
 * thread; that tests the ports together, then claims an open port before get_camera_info queries
 * it. The threads meet in the queue and language of DiscoveryShared, the claimed pairs of the
 * search, and two process-wide counters. Detached sweep threads and the joinable ones of
 * start_counted_thread share the running counter, which a started thread lowers only after its
 * work has let go of what it held.
 */
#include "discovery/probe.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "app/texts.h"
#include "onvif/session.h"
#include "discovery/discovery_rules.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::max, not the macro
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kavrel::discovery {

namespace {

std::atomic<int> g_running{0};
std::atomic<long> g_started{0};

// A sweep probe: a detached thread, counted as running until its work has ended.
bool start_search_thread(std::function<void()> work) {
    // Counted before the thread exists, so a caller that reads running_probes() right after a
    // start already sees it. A failed start takes the count back below.
    g_running.fetch_add(1);
    try {
        std::thread([work = std::move(work)]() mutable {
            {
                // What the work holds is let go before the thread counts as ended.
                const auto own = std::move(work);
                // An exception leaving a thread's function would end the whole process, so it
                // stops here.
                try {
                    own();
                } catch (...) {
                }
            }
            g_running.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        g_running.fetch_sub(1);
        return false;
    }
    return true;
}

}  // namespace

bool AskedAddresses::claim(const std::string& address, int port) {
    std::lock_guard lock(mutex_);
    // The set's insertion does the test and the claim in one step under the lock: of two threads
    // claiming the same pair, exactly one gets true.
    return asked_.emplace(address, port).second;
}

void DiscoveryShared::set_language(std::string language) {
    std::lock_guard lock(mutex_);
    language_ = std::move(language);
}

std::string DiscoveryShared::language() const {
    // The text is copied while the lock is held, so a probe keeps a whole string even if the UI
    // thread changes the language right after.
    std::lock_guard lock(mutex_);
    return language_;
}

#ifdef _WIN32

std::vector<bool> scan_ports(const std::string& address, std::span<const int> ports,
                             std::chrono::milliseconds timeout) {
    std::vector<bool> open(ports.size(), false);
    // Winsock is started once per process, by whichever thread comes here first; the others wait
    // for that result. If it failed, every later call reports all ports closed.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    in_addr host{};
    // Only a numeric dotted address is accepted; no name is looked up. Anything else returns with
    // every entry still false.
    if (!started || inet_pton(AF_INET, address.c_str(), &host) != 1) return open;
    std::vector<SOCKET> sockets(ports.size(), INVALID_SOCKET);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // The cast below keeps 16 bits, so without this check 65616 would be tested as port 80. A
        // port out of range simply stays false.
        if (ports[i] <= 0 || ports[i] > 65535) continue;
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<u_short>(ports[i]));
        target.sin_addr = host;
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) continue;
        u_long non_blocking = 1;
        if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
            closesocket(s);
            continue;
        }
        if (connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
            open[i] = true;
            closesocket(s);
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            sockets[i] = s;
        } else {
            closesocket(s);
        }
    }
    // One deadline serves all the ports, so three silent ports take one time-out together, not
    // three in a row.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // select overwrites both sets, so each round fills them again from the sockets still
        // undecided. Windows reports a made connection as writable and a failed one in the third
        // set.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        bool waiting = false;
        for (SOCKET s : sockets)
            if (s != INVALID_SOCKET) {
                FD_SET(s, &writable);
                FD_SET(s, &failed);
                waiting = true;
            }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!waiting || left.count() <= 0) break;
        // Split into whole seconds and microseconds: 1000 ms left gives 1 and 0, 999 ms gives 0
        // and 999000.
        timeval tv{static_cast<long>(left.count() / 1000), static_cast<long>((left.count() % 1000) * 1000)};
        if (select(0, nullptr, &writable, &failed, &tv) <= 0) break;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (sockets[i] == INVALID_SOCKET) continue;
            if (FD_ISSET(sockets[i], &writable)) open[i] = true;
            if (FD_ISSET(sockets[i], &writable) || FD_ISSET(sockets[i], &failed)) {
                closesocket(sockets[i]);
                sockets[i] = INVALID_SOCKET;
            }
        }
    }
    // What is left here got no outcome before the deadline; its ports stay false.
    for (SOCKET s : sockets)
        if (s != INVALID_SOCKET) closesocket(s);
    return open;
}

#else

std::vector<bool> scan_ports(const std::string& address, std::span<const int> ports,
                             std::chrono::milliseconds timeout) {
    std::vector<bool> open(ports.size(), false);
    in_addr host{};
    if (inet_pton(AF_INET, address.c_str(), &host) != 1) return open;
    // One connection attempt per port, all under way together; each is closed as soon as its
    // outcome is known.
    std::vector<pollfd> waiting;
    // Runs parallel to `waiting` and leads back to the caller's port. If ports[0] is refused at
    // once, waiting[0] belongs to ports[1], and index_of[0] is 1.
    std::vector<std::size_t> index_of;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i] <= 0 || ports[i] > 65535) continue;
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(ports[i]));
        target.sin_addr = host;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
            open[i] = true;
            ::close(fd);
        } else if (errno == EINPROGRESS) {
            waiting.push_back({fd, POLLOUT, 0});
            index_of.push_back(i);
        } else {
            ::close(fd);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Closed entries stay in `waiting`, so its size can't tell when to stop; this counts the
    // attempts without an outcome.
    std::size_t pending = waiting.size();
    while (pending > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
        // A signal cut the wait short. The next round works out the time left anew, so
        // interruptions don't move the deadline.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        for (std::size_t w = 0; w < waiting.size(); ++w) {
            if (waiting[w].fd < 0 || waiting[w].revents == 0) continue;
            int error = 0;
            socklen_t length = sizeof error;
            // poll also wakes for a refused connection, so being ready is not enough: SO_ERROR is
            // 0 only when the connection was made.
            open[index_of[w]] = ::getsockopt(waiting[w].fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            ::close(waiting[w].fd);
            waiting[w].fd = -1;  // poll skips it from now on
            --pending;
        }
    }
    // Attempts still under way at the deadline are given up here; an fd of -1 was closed in the
    // loop.
    for (const pollfd& p : waiting)
        if (p.fd >= 0) ::close(p.fd);
    return open;
}

#endif

bool scan_port(const std::string& address, int port, std::chrono::milliseconds timeout) {
    const int ports[] = {port};
    return scan_ports(address, ports, timeout).front();
}

void get_camera_info(DiscoveryShared& shared, const std::string& address, int port, const std::string& user,
                     const std::string& password, const onvif::TransportOptions& options) {
    try {
        onvif::Session session(address, port, user, password, options);
        const onvif::DeviceInformation info = session.get_device_information();
        const std::string& key = label_key_for_manufacturer(info.manufacturer);
        // The language is read only after the camera has answered, so a change made during the
        // query already counts for this label.
        shared.queue.put({address, text_for(shared.language(), key)});
    } catch (...) {
        // No ONVIF service, credentials refused, no answer, no Manufacturer: nothing to list.
    }
}

void scan_and_get_info(DiscoveryShared& shared, const std::string& address, const ProbeSettings& settings) {
    const std::vector<bool> open = scan_ports(address, kProbePorts, settings.connect_timeout);
    // Asked one after another, so that a host's lines come in port order.
    for (std::size_t i = 0; i < kProbePorts.size(); ++i) {
        // The claim comes second, so a closed port is never marked as asked. With 80 and 8080 open
        // and 80 already claimed by WS-Discovery, only 8080 is asked here.
        if (open[i] && settings.asked->claim(address, kProbePorts[i]))
            get_camera_info(shared, address, kProbePorts[i], settings.user, settings.password, settings.onvif);
    }
}

bool start_probe(std::shared_ptr<DiscoveryShared> shared, std::string address,
                 std::shared_ptr<const ProbeSettings> settings) {
    // The thread owns the shared state and settings through these pointers, so neither depends on
    // the caller staying alive.
    const bool started = start_search_thread(
        [shared = std::move(shared), address = std::move(address), settings = std::move(settings)] {
            scan_and_get_info(*shared, address, *settings);
        });
    // Counts successful starts only, and unlike the running count it never goes down.
    if (started) g_started.fetch_add(1);
    return started;
}

std::jthread start_counted_thread(std::function<void(std::stop_token)> work) {
    g_running.fetch_add(1);
    try {
        return std::jthread([work = std::move(work)](std::stop_token stop) mutable {
            {
                // Moved into the inner block so that it is destroyed before the count drops: a
                // running count of zero means these threads hold nothing of the search any more.
                const auto own = std::move(work);
                try {
                    own(stop);
                } catch (...) {
                }
            }
            g_running.fetch_sub(1);
        });
    } catch (const std::system_error&) {
        g_running.fetch_sub(1);
        // Unlike a sweep start, which returns false, this passes the failure on after restoring
        // the count; there is no thread to return.
        throw;
    }
}

int running_probes() { return g_running.load(); }
long started_probes() { return g_started.load(); }

}  // namespace kavrel::discovery

#include "discovery/probe.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "app/texts.h"
#include "camera/onvif/session.h"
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

}  // namespace

void DiscoveryShared::set_language(std::string language) {
    std::lock_guard lock(mutex_);
    language_ = std::move(language);
}

std::string DiscoveryShared::language() const {
    std::lock_guard lock(mutex_);
    return language_;
}

#ifdef _WIN32

bool scan_port(const std::string& address, int port, std::chrono::milliseconds timeout) {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(port));
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    u_long non_blocking = 1;
    bool open = false;
    if (ioctlsocket(s, FIONBIO, &non_blocking) == 0) {
        if (connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
            open = true;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            timeval tv{static_cast<long>(timeout.count() / 1000), static_cast<long>((timeout.count() % 1000) * 1000)};
            if (select(0, nullptr, &writable, &failed, &tv) == 1 && FD_ISSET(s, &writable)) open = true;
        }
    }
    closesocket(s);
    return open;
}

#else

bool scan_port(const std::string& address, int port, std::chrono::milliseconds timeout) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool open = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
        open = true;
    } else if (errno == EINPROGRESS) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        pollfd p{fd, POLLOUT, 0};
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
            break;
        }
    }
    ::close(fd);
    return open;
}

#endif

void get_camera_info(DiscoveryShared& shared, const std::string& address, int port, const std::string& user,
                     const std::string& password, const onvif::TransportOptions& options) {
    try {
        onvif::Session session(address, port, user, password, options);
        const onvif::DeviceInformation info = session.get_device_information();
        const std::string& key = label_key_for_manufacturer(info.manufacturer);
        shared.queue.put({address, text_for(shared.language(), key)});
    } catch (...) {
        // No ONVIF service, credentials refused, no answer, no Manufacturer: nothing to list.
    }
}

void scan_and_get_info(DiscoveryShared& shared, const std::string& address, const ProbeSettings& settings) {
    for (int port : kProbePorts) {
        if (scan_port(address, port, settings.connect_timeout))
            get_camera_info(shared, address, port, settings.user, settings.password, settings.onvif);
    }
}

bool start_probe(std::shared_ptr<DiscoveryShared> shared, std::string address,
                 std::shared_ptr<const ProbeSettings> settings) {
    g_running.fetch_add(1);
    try {
        std::thread([shared = std::move(shared), address = std::move(address),
                     settings = std::move(settings)]() mutable {
            {
                // What the probe holds is let go before it counts as ended.
                const auto held = std::move(shared);
                const auto own_address = std::move(address);
                const auto own_settings = std::move(settings);
                try {
                    scan_and_get_info(*held, own_address, *own_settings);
                } catch (...) {
                }
            }
            g_running.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        g_running.fetch_sub(1);
        return false;
    }
    g_started.fetch_add(1);
    return true;
}

int running_probes() { return g_running.load(); }
long started_probes() { return g_started.load(); }

}  // namespace kavrel::discovery

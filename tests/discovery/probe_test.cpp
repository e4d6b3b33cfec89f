// The probe's port test and the network query, on real sockets on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "discovery/network_interface.h"
#include "discovery/probe.h"

namespace kavrel::discovery {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.5.9 and a port of the kernel's choice.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.5.9", &address.sin_addr);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    // The next accepted connection: the bytes it carried until the peer closed it, or -1 when
    // no connection came or it stayed open.
    long bytes_until_close() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) return -1;
        const int connection = ::accept(fd_, nullptr, nullptr);
        long total = 0;
        char buffer[256];
        while (true) {
            pollfd c{connection, POLLIN, 0};
            if (::poll(&c, 1, 2000) != 1) {
                total = -1;
                break;
            }
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            total += n;
        }
        ::close(connection);
        return total;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(ScanPort, OpenPortIsClosedAtOnceWithNothingSent) {
    Listener listener;
    EXPECT_TRUE(scan_port("127.0.5.9", listener.port(), 1000ms));
    EXPECT_EQ(listener.bytes_until_close(), 0);
}

TEST(ScanPort, RefusedOrMalformedCountsAsClosedWithoutWaiting) {
    Listener listener;
    const int free_port = listener.port();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(scan_port("127.0.5.9", free_port + 1 == 65536 ? 1 : free_port + 1, 1000ms));
    for (const char* bad : {"", "127.0.5", "127.0.5.300", "localhost", "::1"})
        EXPECT_FALSE(scan_port(bad, free_port, 1000ms)) << bad;
    EXPECT_FALSE(scan_port("127.0.5.9", 0, 1000ms));
    EXPECT_FALSE(scan_port("127.0.5.9", 70000, 1000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

// The device of the default route as iproute2 reports it ("default via G dev IFACE ..."), or ""
// when there is none; nothing when `ip` cannot be run.
std::optional<std::string> default_device_by_ip() {
    FILE* pipe = ::popen("ip -4 route show default 2>/dev/null", "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (::pclose(pipe) != 0) return std::nullopt;
    const auto dev = out.find(" dev ");
    if (dev == std::string::npos) return std::string();
    const auto start = dev + 5;
    return out.substr(start, out.find_first_of(" \n", start) - start);
}

TEST(NetworkQuery, InterfacesAsTheKernelListsThem) {
    EXPECT_EQ(first_ipv4_address("lo"), "127.0.0.1");
    EXPECT_EQ(first_ipv4_address("no-such-interface0"), std::nullopt);
    // Only reads the routing table; nothing is sent anywhere.
    const std::optional<std::string> by_ip = default_device_by_ip();
    if (!by_ip) GTEST_SKIP() << "ip (iproute2) cannot be run here";
    EXPECT_EQ(default_gateway_interface().value_or(""), *by_ip);
}

}  // namespace
}  // namespace kavrel::discovery

#include "lan_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavrel::testing {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("LAN flood: " + what + ": " + std::strerror(errno));
}

// The MessageID of a Probe; empty for anything else.
std::string probe_message_id(const std::string& datagram) {
    if (datagram.find(":Probe>") == std::string::npos && datagram.find("<Probe") == std::string::npos) return "";
    const auto tag = datagram.find("MessageID>");
    if (tag == std::string::npos) return "";
    const auto start = tag + std::strlen("MessageID>");
    const auto end = datagram.find('<', start);
    return end == std::string::npos ? "" : datagram.substr(start, end - start);
}

// Bytes waiting in the receive queue of the UDP socket bound to `local`, from /proc/net/udp
// (this network namespace's sockets); -1 when there is no such socket.
long receive_queue_bytes(const sockaddr_in& local) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        // "  sl  local_address rem_address   st tx_queue:rx_queue ..."
        std::istringstream words(line);
        std::string slot, address, remote, state, queues;
        if (!(words >> slot >> address >> remote >> state >> queues)) continue;
        const auto colon = address.find(':');
        const auto queue_colon = queues.find(':');
        if (colon == std::string::npos || queue_colon == std::string::npos) continue;
        // The address is printed as the raw 32-bit value, the port as a number.
        const auto host = static_cast<std::uint32_t>(std::strtoul(address.substr(0, colon).c_str(), nullptr, 16));
        const auto port = std::strtoul(address.substr(colon + 1).c_str(), nullptr, 16);
        if (host == local.sin_addr.s_addr && port == ntohs(local.sin_port))
            return static_cast<long>(std::strtoul(queues.substr(queue_colon + 1).c_str(), nullptr, 16));
    }
    return -1;
}

long status_field(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == name) {
            status >> value;
            return value;
        }
        std::getline(status, key);
    }
    return 0;
}

}  // namespace

ForgedReplies::ForgedReplies(Plan plan, std::function<bool()> go) : plan_(std::move(plan)), go_(std::move(go)) {
    listen_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) fail("socket");
    const int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);  // beside the simulated cameras
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(3702);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    ip_mreq join{};
    join.imr_multiaddr = group.sin_addr;
    inet_pton(AF_INET, "127.0.0.1", &join.imr_interface);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&group), sizeof group) != 0 ||
        ::setsockopt(listen_fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        ::close(listen_fd_);
        fail("join the WS-Discovery group on the loopback");
    }
    send_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (send_fd_ < 0) {
        ::close(listen_fd_);
        fail("socket");
    }
    thread_ = std::thread([this] { run(); });
}

ForgedReplies::~ForgedReplies() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
    ::close(send_fd_);
}

// The source address is the forger's choice, given with the datagram (IP_PKTINFO); on the
// loopback every 127.x address is the computer's own.
bool ForgedReplies::send_from(const std::string& source, const std::string& datagram, const sockaddr_in& to) {
    in_pktinfo info{};
    if (inet_pton(AF_INET, source.c_str(), &info.ipi_spec_dst) != 1) return false;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof info)] = {};
    iovec part{const_cast<char*>(datagram.data()), datagram.size()};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof info);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    return ::sendmsg(send_fd_, &message, 0) == static_cast<ssize_t>(datagram.size());
}

void ForgedReplies::run() {
    std::string buffer(64 * 1024, '\0');
    sockaddr_in prober{};
    std::string id;
    while (!stop_ && id.empty()) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) continue;
        socklen_t length = sizeof prober;
        const ssize_t n =
            ::recvfrom(listen_fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&prober), &length);
        if (n > 0) id = probe_message_id(buffer.substr(0, static_cast<std::size_t>(n)));
    }
    if (stop_) return;
    const auto go_by = Clock::now() + 10s;
    while (!stop_ && !go_() && Clock::now() < go_by) std::this_thread::sleep_for(1ms);
    for (const Reply& reply : plan_(id)) {
        // Room in the prober's queue first: the flood is to be heard, not lost in the kernel.
        const auto wait_by = Clock::now() + 5s;
        long queued = 0;
        while (!stop_ && (queued = receive_queue_bytes(prober)) > 32 * 1024 && Clock::now() < wait_by)
            std::this_thread::sleep_for(100us);
        if (stop_ || queued < 0) break;  // the prober has stopped listening
        if (send_from(reply.from, reply.datagram, prober)) ++sent_;
    }
    finished_ = true;
}

TcpPorts::TcpPorts(int first_port, int count, Mode mode) : first_port_(first_port), mode_(mode) {
    for (int port = first_port; port < first_port + count; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) fail("socket");
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(static_cast<std::uint16_t>(port));
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(fd, 4096) != 0) {
            ::close(fd);
            fail("listen on port " + std::to_string(port));
        }
        listeners_.push_back(fd);
    }
    thread_ = std::thread([this] { run(); });
}

TcpPorts::~TcpPorts() {
    stop_ = true;
    thread_.join();
    for (int fd : listeners_) ::close(fd);
    for (int fd : held_) ::close(fd);
}

int TcpPorts::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

int TcpPorts::addresses_asked() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(asked_.size());
}

void TcpPorts::run() {
    std::vector<pollfd> waiting;
    for (int fd : listeners_) waiting.push_back({fd, POLLIN, 0});
    while (!stop_) {
        if (::poll(waiting.data(), waiting.size(), 20) <= 0) continue;
        for (const pollfd& p : waiting) {
            if (!(p.revents & POLLIN)) continue;
            while (true) {
                const int taken = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (taken < 0) break;
                sockaddr_in to{};
                socklen_t length = sizeof to;
                ::getsockname(taken, reinterpret_cast<sockaddr*>(&to), &length);
                char host[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &to.sin_addr, host, sizeof host);
                {
                    std::lock_guard lock(mutex_);
                    ++connections_;
                    asked_.emplace(host, ntohs(to.sin_port));
                }
                if (mode_ == Mode::Hang) {
                    held_.push_back(taken);
                } else {
                    ::close(taken);
                }
            }
        }
    }
}

long ProcessPeaks::threads() { return status_field("Threads:"); }
long ProcessPeaks::resident_kb() { return status_field("VmRSS:"); }

ProcessPeaks::ProcessPeaks() {
    peak_threads_ = threads();
    peak_resident_kb_ = resident_kb();
    thread_ = std::thread([this] {
        while (!stop_) {
            const long t = threads();
            const long r = resident_kb();
            if (t > peak_threads_) peak_threads_ = t;
            if (r > peak_resident_kb_) peak_resident_kb_ = r;
            std::this_thread::sleep_for(1ms);
        }
    });
}

ProcessPeaks::~ProcessPeaks() {
    stop_ = true;
    thread_.join();
}

}  // namespace kavrel::testing

/*
 * Searches one /24 for cameras by WS-Discovery multicast and sends the services they name on to
 * the ONVIF query. WsDiscoverySearches::start runs ws_discovery_search on a counted thread: it
 * picks the interface in the swept network, opens a socket there, sends the probe twice and
 * collects replies until a deadline. A reply passes the sender, budget, size and content checks
 * before its addresses are claimed in the set shared with the sweep and posted to a bounded group
 * of workers. A stop ends the collection, cancels running queries and drops waiting ones; stop()
 * then joins the search threads.
 */
#include "discovery/ws_discovery.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <system_error>
#include <variant>
#include <vector>

#include "discovery/probe_workers.h"
#include "discovery/ws_discovery_budget.h"
#include "discovery/ws_discovery_message.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min, not the macro
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kavrel::discovery {

namespace {

// The longest the collection waits without looking at its stop.
constexpr std::chrono::milliseconds kStopLook{50};

#ifdef _WIN32
using Socket = SOCKET;
// SOCKET is unsigned on Windows, so a failed socket is found by comparing with this value, not by
// testing for a negative number.
const Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket s) { closesocket(s); }
// Above zero when something can be read or the socket has an error, zero on time-out, negative on
// failure.
int poll_one(Socket s, int timeout_ms) {
    WSAPOLLFD p{s, POLLRDNORM, 0};
    return WSAPoll(&p, 1, timeout_ms);
}
#else
using Socket = int;
const Socket kNoSocket = -1;
void close_socket(Socket s) { ::close(s); }
int poll_one(Socket s, int timeout_ms) {
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms);
}
#endif

// One entry per IPv4 address, so an interface with two addresses appears twice. If the system
// refuses the list, the result is empty, and the search then finds no interface.
std::vector<InterfaceAddress> interface_addresses() {
    std::vector<InterfaceAddress> out;
#ifdef _WIN32
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // A call that finds the buffer too small writes the needed size into `size`, and the next
    // attempt uses it. The list can grow between two calls, hence more than one retry.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(size, 0);
        result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                      nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return out;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (u->Address.lpSockaddr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = {};
            if (!inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr, text,
                           sizeof text))
                continue;
            out.push_back({a->AdapterName, static_cast<unsigned>(a->IfIndex), text, u->OnLinkPrefixLength,
                           a->IfType == IF_TYPE_SOFTWARE_LOOPBACK, a->OperStatus == IfOperStatusUp});
        }
    }
#else
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An entry may carry no address at all, so the pointer is tested before its family is
        // read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text))
            continue;
        int prefix = 0;
        if (entry->ifa_netmask) {
            const std::uint32_t mask =
                ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
            for (std::uint32_t bit = 0x80000000u; bit && (mask & bit); bit >>= 1) ++prefix;
        }
        out.push_back({entry->ifa_name, if_nametoindex(entry->ifa_name), text, prefix,
                       (entry->ifa_flags & IFF_LOOPBACK) != 0, (entry->ifa_flags & IFF_UP) != 0});
    }
    freeifaddrs(list);
#endif
    return out;
}

void say(const std::string& line) {
    std::printf("Wyszukiwanie kamer: %s\n", line.c_str());
    std::fflush(stdout);
}

// What a device wrote, fit for one console line: printable ASCII, not too long.
std::string printable(std::string_view text) {
    std::string out;
    // Blanks and control characters become '?' too. A byte from 0x80 up fails one of the two
    // comparisons whether char is signed or not.
    for (char c : text.substr(0, 120)) out += (c > ' ' && c < 0x7F) ? c : '?';
    if (text.size() > 120) out += "...";
    return out;
}

std::string fresh_message_id() {
    std::random_device random;
    unsigned char bytes[16];
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    return message_id_from_bytes(bytes);
}

// A UDP socket bound to the interface's address, its multicasts pinned to that interface, one hop.
Socket open_probe_socket(const MulticastInterface& iface) {
    const Socket s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == kNoSocket) return kNoSocket;
    // The port is left at 0, so the system picks a free one; replies come back to it, since it is
    // the sender's port of the probe.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    bool ok = inet_pton(AF_INET, iface.address.c_str(), &local.sin_addr) == 1 &&
              ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
#ifdef _WIN32
    const DWORD index = htonl(iface.index);  // the 0.0.0.index form
    ok = ok && setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&index), sizeof index) == 0;
    const DWORD loop = 1, ttl = 1;
    using OptionValue = const char*;
#else
    ip_mreqn by_index{};
    by_index.imr_ifindex = static_cast<int>(iface.index);
    ok = ok && setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &by_index, sizeof by_index) == 0;
    const unsigned char loop = 1, ttl = 1;
    using OptionValue = const void*;
#endif
    // Loop: a camera simulated on this computer hears it too. TTL 1: never past the first router.
    ok = ok && setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<OptionValue>(&loop), sizeof loop) == 0;
    ok = ok && setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<OptionValue>(&ttl), sizeof ttl) == 0;
    // With index 0 the multicast would not be pinned, and the system would choose the interface
    // itself. Every earlier failure also ends here, so the socket is closed in one place.
    if (!ok || iface.index == 0) {
        close_socket(s);
        return kNoSocket;
    }
    return s;
}

// True only when the system took the whole datagram; that says nothing about its arrival.
bool send_probe(Socket s, const std::string& message) {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kWsDiscoveryPort);
    inet_pton(AF_INET, kWsDiscoveryGroup, &group.sin_addr);
    return ::sendto(s, message.data(), static_cast<int>(message.size()), 0, reinterpret_cast<sockaddr*>(&group),
                    sizeof group) == static_cast<int>(message.size());
}

// One datagram, its true length (which may exceed the buffer), and its sender; nothing on failure.
struct Datagram {
    std::size_t length = 0;
    std::string sender;
};
std::optional<Datagram> receive(Socket s, std::vector<char>& buffer) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
#ifdef _WIN32
    int n = ::recvfrom(s, buffer.data(), static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&from),
                       &from_length);
    // Windows reports a datagram that doesn't fit as an error without its length. One more than
    // the buffer stands in for it, which is enough for the size check to refuse the reply.
    if (n < 0 && WSAGetLastError() == WSAEMSGSIZE) n = static_cast<int>(buffer.size()) + 1;
#else
    // MSG_TRUNC: the length of the whole datagram, however much of it fits.
    const ssize_t n =
        ::recvfrom(s, buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_length);
#endif
    if (n < 0) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return Datagram{static_cast<std::size_t>(n), text};
}

}  // namespace

std::optional<MulticastInterface> interface_for_sweep(std::string_view base) {
    const std::optional<InterfaceAddress> chosen = choose_interface_for_sweep(interface_addresses(), base);
    // An index of 0 names no interface, and the multicast couldn't be pinned to it.
    if (!chosen || chosen->index == 0) return std::nullopt;
    return MulticastInterface{chosen->name, chosen->index, chosen->address};
}

void ws_discovery_search(const std::shared_ptr<DiscoveryShared>& shared, const std::string& base,
                         const std::shared_ptr<const ProbeSettings>& settings, const WsDiscoveryTiming& timing,
                         std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    const std::optional<MulticastInterface> iface = interface_for_sweep(base);
    if (!iface) {
        say("żaden interfejs nie należy do sieci " + base + "0/24, WS-Discovery pominięte");
        return;
    }
    const Socket s = open_probe_socket(*iface);
    if (s == kNoSocket) {
        say("nie można wysłać WS-Discovery przez interfejs " + iface->name);
        return;
    }
    // A stop cuts off the queries under way; the workers drop the rest.
    onvif::TransportOptions query_options = settings->onvif;
    // The jobs copy the options but share this one flag, so setting it once reaches every query.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    query_options.cancel = cancel;
    // Runs on the thread that asks for the stop, or at once if it was asked already. Declared
    // before the workers, it is destroyed after them and so can still cut off queries while they
    // are being joined.
    const std::stop_callback cut_off(stop, [cancel] { cancel->store(true); });
    ProbeWorkers workers(kWsDiscoveryWorkers, stop);

    // Both sendings carry this one message with the same id. The second is there because UDP may
    // lose the first.
    const std::string message = probe_message(fresh_message_id());
    const auto start = Clock::now();
    const auto deadline = start + timing.collect;
    const auto resend_at = start + timing.resend;
    bool resent = false;
    send_probe(s, message);

    const std::string network = base + "0/24";
    // One byte above the limit: a reply of exactly the limit is read whole, and a longer one shows
    // by its length.
    std::vector<char> buffer(kMaxProbeReplyBytes + 1);
    ReplyBudget budget(base);
    std::set<std::string> told;  // senders inside the /24 the console has heard about
    const auto tell_once = [&](const std::string& sender, const std::string& why) {
        if (told.insert(sender).second) say("pominięto odpowiedź WS-Discovery od " + sender + ": " + why);
    };
    // These two notices appear once per search, whoever the sender is, so many such replies can't
    // fill the console.
    bool told_outside = false, told_full = false;
    const auto tell_full = [&](const std::string& sender) {
        if (told_full) return;
        told_full = true;
        say("pominięto odpowiedź WS-Discovery od " + sender + " i wszystkie dalsze: osiągnięto limit " +
            std::to_string(kMaxAddressesPerSearch) + " adresów usług na jedno wyszukiwanie");
    };
    while (!stop.stop_requested()) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (!resent && now >= resend_at) {
            send_probe(s, message);
            resent = true;
        }
        // Waits for the next event, the resend or the deadline, but at most 50 ms: with the resend
        // 20 ms away it waits 20, with 500 ms to go it waits 50.
        const auto until = std::min({resent ? deadline : std::min(deadline, resend_at), now + kStopLook});
        // Rounded up, so 0.4 ms left becomes 1. Rounded down it would be 0, and the loop would
        // spin without waiting until the moment came.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        const int ready = poll_one(s, static_cast<int>(std::max<long long>(wait.count(), 0)));
        if (ready <= 0) continue;  // time to resend, to end or to look at the stop, or an interrupted wait
        const std::optional<Datagram> got = receive(s, buffer);
        if (!got) continue;
        // Before anything is read of it: a forged flood costs one look at its source.
        if (!budget.hears(got->sender)) {
            if (!told_outside)
                say("pominięto odpowiedź WS-Discovery od " + got->sender + ": nadawca leży poza siecią " + network +
                    "; kolejne takie pomijane bez komunikatu");
            told_outside = true;
            continue;
        }
        // Checked before parsing: once the search has its fill of addresses, no reply could add
        // one.
        if (budget.full()) {
            tell_full(got->sender);
            continue;
        }
        // The view below covers got->length bytes, which lie inside the buffer only because longer
        // replies are turned away first.
        const auto parsed = got->length > kMaxProbeReplyBytes
                                ? std::variant<ProbeMatches, ReplyFault>(ReplyFault::TooLarge)
                                : parse_probe_matches(std::string_view(buffer.data(), got->length));
        if (const auto* fault = std::get_if<ReplyFault>(&parsed)) {
            tell_once(got->sender, describe(*fault));
            continue;
        }
        for (const std::string& xaddr : std::get<ProbeMatches>(parsed).xaddrs) {
            const std::optional<ServiceAddress> address = parse_xaddr(xaddr);
            // A reply can name any host, and the query uses the discovery credentials, so an
            // address outside the swept /24 is never asked.
            if (!address || !host_in_sweep(address->host, base)) {
                tell_once(got->sender, "adres " + printable(xaddr) + " leży poza siecią " + network);
                continue;
            }
            const ReplyBudget::Verdict verdict = budget.verdict(got->sender);
            if (verdict == ReplyBudget::Verdict::SearchFull) {
                tell_full(got->sender);
                // Leaves only this reply's list; later replies are turned away by the check for a
                // full budget above.
                break;
            }
            // A camera has one or two; a sender naming dozens is not to be asked for each.
            if (verdict == ReplyBudget::Verdict::SenderFull) {
                tell_once(got->sender, "więcej niż " + std::to_string(kMaxAddressesPerSender) + " adresów usług");
                continue;
            }
            // Claimed only after the budget allows it, so an address refused for the limit stays
            // free for the sweep. One the sweep has already claimed is skipped before take() and
            // costs the sender nothing.
            if (!settings->asked->claim(address->host, address->port)) continue;
            budget.take(got->sender);
            // The job may run after this reply is gone, so it owns copies of the host and port and
            // shares ownership of the rest.
            workers.post([shared, settings, query_options, host = address->host, port = address->port] {
                get_camera_info(*shared, host, port, settings->user, settings->password, query_options);
            });
        }
    }
    // Collecting is over, so the socket can go while the queries already posted run to their end.
    // After a stop, finish() waits only for those under way.
    close_socket(s);
    workers.finish();
}

WsDiscoverySearches::~WsDiscoverySearches() { stop(); }

bool WsDiscoverySearches::start(std::shared_ptr<DiscoveryShared> shared, std::string base,
                                std::shared_ptr<const ProbeSettings> settings, WsDiscoveryTiming timing) {
    // Searches that have ended leave the list.
    std::erase_if(running_, [](Running& r) {
        if (!r.ended->load()) return false;
        // The thread has set its mark and has almost nothing left to do, so this join doesn't hold
        // up the caller for a search.
        r.thread.join();
        return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        std::jthread thread = start_counted_thread(
            [shared = std::move(shared), base = std::move(base), settings = std::move(settings), timing,
             ended](std::stop_token stop) {
                // Set by a destructor, so a search that returns early or throws is marked as well.
                // It is declared before the call, so the mark comes after the search has joined
                // its workers.
                struct Mark {
                    std::atomic<bool>& ended;
                    ~Mark() { ended.store(true); }
                } mark{*ended};
                ws_discovery_search(shared, base, settings, timing, stop);
            });
        running_.push_back({std::move(ended), std::move(thread)});
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WsDiscoverySearches::stop() {
    // All are asked to stop before any is joined, so they wind down side by side and the wait is
    // about that of the slowest, not the sum.
    for (Running& r : running_) r.thread.request_stop();
    running_.clear();  // each joins
}

}  // namespace kavrel::discovery

/*
 * Asks the operating system which interface carries the default IPv4 route and which IPv4 address
 * an interface has, with one implementation for Windows and one for the other systems. The two
 * functions are made to be chained: the name that default_gateway_interface returns is what
 * first_ipv4_address compares with. Each call asks afresh, and a failed question comes back as an
 * empty optional.
 */
#include "discovery/network_interface.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::max, not the macro
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <vector>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

#include "discovery/route_table.h"
#endif

namespace kavrel::discovery {

#ifdef _WIN32

// Interfaces are named by their adapter name (a GUID text), which both questions share.
namespace {

// The IPv4 adapters, the list's buffer grown until it fits (adapters may come and go between calls).
std::optional<std::vector<unsigned char>> ipv4_adapters() {
    ULONG size = 16 * 1024;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<unsigned char> buffer(size);
        const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
        const ULONG result =
            GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        // The call has written the size it needs into `size`, and the next pass allocates that
        // much. An adapter added in between can make it overflow again, hence the few tries.
        if (result == ERROR_BUFFER_OVERFLOW) continue;
        if (result != NO_ERROR) return std::nullopt;
        // The entries hold pointers into this same block. Returning moves the vector, which leaves
        // the block in place; a copy would still point into the old one.
        return buffer;
    }
    return std::nullopt;
}

// The result points into `buffer`, which must outlive every use of the list.
const IP_ADAPTER_ADDRESSES* first_adapter(const std::vector<unsigned char>& buffer) {
    return reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
}

std::optional<std::string> adapter_name(NET_IFINDEX index) {
    const auto buffer = ipv4_adapters();
    if (!buffer) return std::nullopt;
    for (auto* a = first_adapter(*buffer); a; a = a->Next)
        if (a->IfIndex == index) return std::string(a->AdapterName);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> default_gateway_interface() {
    PMIB_IPFORWARD_TABLE2 table = nullptr;
    if (GetIpForwardTable2(AF_INET, &table) != NO_ERROR) return std::nullopt;
    std::optional<NET_IFINDEX> best;
    ULONG best_metric = ~0UL;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPFORWARD_ROW2& row = table->Table[i];
        if (row.DestinationPrefix.PrefixLength != 0) continue;
        if (row.DestinationPrefix.Prefix.Ipv4.sin_addr.S_un.S_addr != 0) continue;
        MIB_IPINTERFACE_ROW iface{};
        iface.Family = AF_INET;
        iface.InterfaceIndex = row.InterfaceIndex;
        // Windows ranks routes by the sum of route and interface metric: 0 + 25 wins over 10 + 20.
        // If the interface cannot be read, the route's own metric counts alone.
        ULONG metric = row.Metric;
        if (GetIpInterfaceEntry(&iface) == NO_ERROR) metric += iface.Metric;
        // Strictly less, so the earlier of two equal routes stays.
        if (metric < best_metric) {
            best_metric = metric;
            best = row.InterfaceIndex;
        }
    }
    // `best` is a copied index, so the table can go before the name is looked up.
    FreeMibTable(table);
    if (!best) return std::nullopt;
    return adapter_name(*best);
}

std::optional<std::string> first_ipv4_address(const std::string& interface_name) {
    const auto buffer = ipv4_adapters();
    if (!buffer) return std::nullopt;
    for (auto* a = first_adapter(*buffer); a; a = a->Next) {
        if (interface_name != a->AdapterName) continue;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (u->Address.lpSockaddr->sa_family != AF_INET) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            char text[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return std::string(text);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

#else

std::optional<std::string> default_gateway_interface() {
    std::ifstream file("/proc/net/route");
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return default_route_interface(text.str());
}

std::optional<std::string> first_ipv4_address(const std::string& interface_name) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    // An interface has one entry per address. The loop ends at the first match by its condition,
    // not by a return, so that the list is still freed below.
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // An entry may carry no address at all, so the null test has to precede the family test.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!entry->ifa_name || interface_name != entry->ifa_name) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = std::string(text);
    }
    freeifaddrs(list);
    return found;
}

#endif

}  // namespace kavrel::discovery

// WS-Discovery's two messages as the camera search uses them (SOAP 1.2 over UDP, the 2005/04
// version that ONVIF devices speak): the Probe we multicast for ONVIF devices, and the
// ProbeMatches a device sends back, of which only the service addresses (XAddrs) matter.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrel::discovery {

inline constexpr const char* kWsDiscoveryGroup = "239.255.255.250";
inline constexpr int kWsDiscoveryPort = 3702;
// A reply beyond this is no camera's ProbeMatches.
inline constexpr std::size_t kMaxProbeReplyBytes = 64 * 1024;

// "urn:uuid:" + a version-4 UUID made of the 16 given bytes (its version and variant bits set).
std::string message_id_from_bytes(const unsigned char (&bytes)[16]);

// The Probe: Action, MessageID, To in its header; Types "tds:Device dn:NetworkVideoTransmitter".
std::string probe_message(std::string_view message_id);

// What a reply says: every XAddr of every ProbeMatch, as the device wrote it, in order.
struct ProbeMatches {
    std::vector<std::string> xaddrs;
};
// Why a reply is not taken.
enum class ReplyFault { TooLarge, NotWellFormed, NotProbeMatches };
std::variant<ProbeMatches, ReplyFault> parse_probe_matches(std::string_view datagram);

// Polish words for the console.
const char* describe(ReplyFault fault);

// A device service address as the search can use it: an http:// address with a dotted IPv4
// host and a port (80 when none is written). Anything else, nothing.
struct ServiceAddress {
    std::string host;
    int port = 80;
    bool operator==(const ServiceAddress&) const = default;
};
std::optional<ServiceAddress> parse_xaddr(std::string_view xaddr);

// True when `host` is one of the hosts a sweep of `base` ("a.b.c.") covers: base + 1 ... 254.
bool host_in_sweep(std::string_view host, std::string_view base);

}  // namespace kavrel::discovery

namespace kavrel::discovery {

// One IPv4 address of one of the computer's interfaces.
struct InterfaceAddress {
    std::string name;
    unsigned index = 0;
    std::string address;  // dotted
    int prefix_length = 0;
    bool loopback = false;
    bool up = true;
};

// The address the Probe for the sweep of `base` is sent from: among interfaces that are up, one
// whose address lies in the /24 of base, else one whose network (prefix of /24 or shorter) holds
// that /24. A 127.x base takes only loopback interfaces, any other base none. Nothing otherwise.
std::optional<InterfaceAddress> choose_interface_for_sweep(const std::vector<InterfaceAddress>& addresses,
                                                           std::string_view base);

}  // namespace kavrel::discovery

/*
 * Builds the Probe, reads the replies and chooses the sending address, all without touching the
 * network. A datagram goes through parse_probe_matches, which yields the service addresses as
 * written; parse_xaddr turns each into host and port, and host_in_sweep tells whether the sweep
 * covers that host. choose_interface_for_sweep compares IPv4 addresses as 32-bit numbers made by
 * ipv4_number. Bad input comes back as a ReplyFault, an empty optional or false.
 */
#include "discovery/ws_discovery_message.h"

#include <cctype>
#include <cstdint>
#include <charconv>
#include <sstream>

#include <pugixml.hpp>

#include "camera/ip_address.h"
#include "onvif/xml_read.h"

namespace kavrel::discovery {

namespace {

// XML namespaces are names compared character by character, not places to fetch from; one changed
// letter makes a message of another kind.
constexpr const char* kSoapNs = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kAddressingNs = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char* kDiscoveryNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr const char* kProbeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
constexpr const char* kDiscoveryTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";

}  // namespace

std::string message_id_from_bytes(const unsigned char (&bytes)[16]) {
    unsigned char b[16];
    for (int i = 0; i < 16; ++i) b[i] = bytes[i];
    // Six of the 128 bits are fixed and the rest stay as given: 0xFF becomes 0x4F here and 0xBF in
    // byte 8.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* hex = "0123456789abcdef";
    std::string id = "urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += hex[b[i] >> 4];
        id += hex[b[i] & 0x0F];
    }
    return id;
}

std::string probe_message(std::string_view message_id) {
    pugi::xml_document doc;
    pugi::xml_node envelope = doc.append_child("s:Envelope");
    envelope.append_attribute("xmlns:s") = kSoapNs;
    envelope.append_attribute("xmlns:a") = kAddressingNs;
    envelope.append_attribute("xmlns:d") = kDiscoveryNs;
    // The tds and dn prefixes occur only inside the text of d:Types. They look unused as XML, yet
    // without these declarations the type names there could not be resolved.
    envelope.append_attribute("xmlns:tds") = "http://www.onvif.org/ver10/device/wsdl";
    envelope.append_attribute("xmlns:dn") = "http://www.onvif.org/ver10/network/wsdl";
    pugi::xml_node header = envelope.append_child("s:Header");
    header.append_child("a:Action").text() = kProbeAction;
    header.append_child("a:MessageID").text() = std::string(message_id).c_str();
    header.append_child("a:To").text() = kDiscoveryTo;
    pugi::xml_node probe = envelope.append_child("s:Body").append_child("d:Probe");
    probe.append_child("d:Types").text() = "tds:Device dn:NetworkVideoTransmitter";
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

std::variant<ProbeMatches, ReplyFault> parse_probe_matches(std::string_view datagram) {
    // The search has already tested the received length; this covers callers that pass a datagram
    // straight in.
    if (datagram.size() > kMaxProbeReplyBytes) return ReplyFault::TooLarge;
    pugi::xml_document doc;
    // No entities beyond XML's own, no DOCTYPE: a datagram from anyone on the network.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(datagram.data(), datagram.size(), pugi::parse_default & ~pugi::parse_doctype);
    if (!parsed) return ReplyFault::NotWellFormed;
    const pugi::xml_node envelope = onvif::first_element(doc);
    // Compared without the prefix, since each device chooses its own: s:Envelope and
    // SOAP-ENV:Envelope both pass.
    if (onvif::local_name(envelope.name()) != "Envelope") return ReplyFault::NotProbeMatches;
    const pugi::xml_node matches = onvif::child(onvif::child(envelope, "Body"), "ProbeMatches");
    if (!matches) return ReplyFault::NotProbeMatches;
    // A ProbeMatches without any XAddrs is no fault: the list stays empty and the search goes on
    // without a message.
    ProbeMatches out;
    for (const pugi::xml_node& match : onvif::children(matches, "ProbeMatch")) {
        const std::optional<std::string> list = onvif::child_text(match, "XAddrs");
        if (!list) continue;
        // A list of URIs parted by white space.
        std::istringstream words(*list);
        for (std::string xaddr; words >> xaddr;) out.xaddrs.push_back(xaddr);
    }
    return out;
}

const char* describe(ReplyFault fault) {
    switch (fault) {
        case ReplyFault::TooLarge: return "za duża (ponad 64 KiB)";
        case ReplyFault::NotWellFormed: return "to nie jest poprawny XML";
        case ReplyFault::NotProbeMatches: return "to nie jest ProbeMatches";
    }
    return "";
}

std::optional<ServiceAddress> parse_xaddr(std::string_view xaddr) {
    constexpr std::string_view scheme = "http://";
    if (xaddr.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(xaddr[i])) != scheme[i]) return std::nullopt;
    std::string_view rest = xaddr.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no user info
    ServiceAddress out;
    const auto colon = authority.find(':');
    // Without a colon `colon` is npos, so substr takes the whole authority and the port keeps its
    // default of 80.
    out.host = std::string(authority.substr(0, colon));
    if (!validate_ip(out.host)) return std::nullopt;
    if (colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        int port = 0;
        // from_chars stops at the first non-digit without an error, so `end` must be the end of
        // the text: "80x" is refused, as are an empty port, 0 and 65536.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port < 1 ||
            port > 65535)
            return std::nullopt;
        out.port = port;
    }
    return out;
}

bool host_in_sweep(std::string_view host, std::string_view base) {
    // The base has to end in its dot; otherwise a.b.1 would also match hosts in a.b.12.
    if (base.empty() || !host.starts_with(base) || !validate_ip(host)) return false;
    // AskedAddresses compares hosts as text, so a second spelling such as a.b.c.07 would count as
    // another host and be asked again.
    const std::string_view last = host.substr(base.size());
    // Written as the sweep writes its addresses: no leading zero.
    if (last.find('.') != std::string_view::npos || (last.size() > 1 && last[0] == '0')) return false;
    int number = 0;
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), number);
    return error == std::errc() && end == last.data() + last.size() && number >= 1 && number <= 254;
}

}  // namespace kavrel::discovery

namespace kavrel::discovery {

namespace {

std::optional<std::uint32_t> ipv4_number(std::string_view dotted) {
    if (!validate_ip(dotted)) return std::nullopt;
    std::uint32_t value = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = dotted.find('.', start);
        const std::string_view digits = dotted.substr(start, dot == std::string_view::npos ? dotted.npos : dot - start);
        unsigned number = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // Each part pushes the earlier ones up by a byte, so the first ends in the top byte and a
        // mask can be applied to the whole.
        value = (value << 8) | number;
        // After the last part `dot` is npos and `start` wraps to 0, which does no harm because the
        // loop is over.
        start = dot + 1;
    }
    return value;
}

}  // namespace

std::optional<InterfaceAddress> choose_interface_for_sweep(const std::vector<InterfaceAddress>& addresses,
                                                           std::string_view base) {
    if (base.empty()) return std::nullopt;
    // "a.b.c." becomes a.b.c.0, the network address of the /24; a base that does not make a valid
    // address this way gives nothing.
    const std::optional<std::uint32_t> network = ipv4_number(std::string(base) + "0");
    if (!network) return std::nullopt;
    const bool loopback_base = (*network >> 24) == 127;
    const InterfaceAddress* holding = nullptr;
    for (const InterfaceAddress& a : addresses) {
        if (!a.up || a.loopback != loopback_base) continue;
        const std::optional<std::uint32_t> own = ipv4_number(a.address);
        if (!own) continue;
        // An address inside the /24 wins at once, even over a wider network found earlier, and its
        // prefix length is not looked at.
        if ((*own & 0xFFFFFF00u) == *network) return a;
        // The first wider network found is kept, not the narrowest. A prefix above 24 cannot hold
        // a whole /24, and 0 would shift a 32-bit value by 32 below, which is undefined.
        if (holding || a.prefix_length < 1 || a.prefix_length > 24) continue;
        // With prefix 23 the third byte is masked by 254, so an interface at a.b.4.9 holds the
        // base a.b.5.
        const std::uint32_t mask = 0xFFFFFFFFu << (32 - a.prefix_length);
        if ((*own & mask) == (*network & mask)) holding = &a;
    }
    if (holding) return *holding;
    return std::nullopt;
}

}  // namespace kavrel::discovery

/*
 * Answers multicast probes on a thread of its own. The constructor binds one socket to the group
 * for listening and a second to the camera's address for sending, then starts run(). There each
 * datagram goes through matching_probe, whose non-empty result is the id passed to replies_, and
 * the strings that come back are sent to the prober. The destructor sets stop_ and joins the
 * thread before closing the sockets, because the loop uses them until it ends.
 */
#include "ws_discovery_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

#include "soap_xml.h"

namespace camsim::onvif {

namespace {

constexpr const char* kGroup = "239.255.255.250";
constexpr int kPort = 3702;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("WS-Discovery: " + what + ": " + std::strerror(errno));
}

// The Probe's MessageID when it is a Probe this camera matches (no Types, or a type of an ONVIF
// device); empty otherwise.
std::string matching_probe(std::string_view datagram) {
    pugi::xml_document doc;
    if (!doc.load_buffer(datagram.data(), datagram.size())) return "";
    const pugi::xml_node envelope = first_element(doc);
    // child() on an empty node returns an empty node, so the one test below also covers a missing
    // Envelope or Body.
    const pugi::xml_node probe = child(child(envelope, "Body"), "Probe");
    if (!probe) return "";
    const pugi::xml_node types = child(probe, "Types");
    if (types) {
        std::istringstream words(text_of(types));
        bool ours = false;
        // Types is a blank-separated list and one known name is enough:
        // "dn:NetworkVideoTransmitter x:Other" matches on its first word. Prefixes are dropped,
        // not resolved to a namespace.
        for (std::string type; words >> type;) {
            const std::string_view local = local_part(type);
            ours = ours || local == "Device" || local == "NetworkVideoTransmitter";
        }
        if (!ours) return "";
    }
    const std::string id = text_of(child(child(envelope, "Header"), "MessageID"));
    // An empty result means "ignore this datagram" to run(), so a matching Probe without a
    // MessageID gets a substitute id and is still answered.
    return id.empty() ? "urn:uuid:00000000-0000-0000-0000-000000000000" : id;
}

}  // namespace

WsDiscoveryResponder::WsDiscoveryResponder(const std::string& address, const std::string& xaddr)
    : WsDiscoveryResponder(address, [xaddr](const std::string& id) {
          // xaddr is captured by value because the lambda lives on in replies_ after the
          // constructor's arguments are gone.
          return std::vector<std::string>{probe_matches(id, {xaddr})};
      }) {}

WsDiscoveryResponder::WsDiscoveryResponder(const std::string& address, Replies replies)
    : replies_(std::move(replies)) {
    in_addr own{};
    // Checked before a socket is opened, so this throw has nothing to close.
    if (inet_pton(AF_INET, address.c_str(), &own) != 1) throw std::runtime_error("not an IPv4 address: " + address);
    listen_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) fail("socket");
    const int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);  // several cameras on one computer
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kPort);
    inet_pton(AF_INET, kGroup, &group.sin_addr);
    // Bound to the group address, not the wildcard, so on Linux the socket receives only datagrams
    // sent to the group. The destructor does not run when this constructor throws, so each failure
    // from here on closes what is already open.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&group), sizeof group) != 0) {
        ::close(listen_fd_);
        fail("bind " + std::string(kGroup));
    }
    // Joined on the interface that holds the camera's address (loopback for 127.x).
    ip_mreq join{};
    join.imr_multiaddr = group.sin_addr;
    join.imr_interface = own;
    if (::setsockopt(listen_fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        ::close(listen_fd_);
        fail("join on " + address);
    }
    // Replies need a socket of their own: the listening one is bound to the group address, while
    // the prober should see the camera's address as the source. The port stays 0 in the address
    // below, so the system picks a free one.
    reply_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr = own;
    // Covers two failures at once, a socket that was not created and one that could not be bound,
    // hence the test before the second close.
    if (reply_fd_ < 0 || ::bind(reply_fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(listen_fd_);
        if (reply_fd_ >= 0) ::close(reply_fd_);
        fail("bind " + address);
    }
    // Started last, because run() uses both sockets and replies_ straight away.
    thread_ = std::thread([this] { run(); });
}

WsDiscoveryResponder::~WsDiscoveryResponder() {
    stop_ = true;
    // The loop rereads stop_ after each poll of at most 50 ms, so an idle thread ends quickly; one
    // that is answering a Probe finishes its replies first.
    thread_.join();
    ::close(listen_fd_);
    ::close(reply_fd_);
}

void WsDiscoveryResponder::run() {
    // 65536 bytes is more than the largest UDP payload over IPv4 (65507), so a datagram is never
    // cut short.
    std::string buffer(64 * 1024, '\0');
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The timeout lets the loop notice stop_ when no traffic arrives. A timeout (0) and an
        // error (-1) both go round again.
        if (::poll(&p, 1, 50) != 1) continue;
        sockaddr_in prober{};
        socklen_t length = sizeof prober;
        const ssize_t n =
            ::recvfrom(listen_fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&prober), &length);
        if (n <= 0) continue;
        const std::string id = matching_probe(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (id.empty()) continue;
        // Counted before replies_ is called, so a Probe counts even if the answer is an empty
        // list. Datagrams that matching_probe turned down are not counted.
        ++probes_;
        for (const std::string& reply : replies_(id)) {
            // A datagram too large for UDP fails here, as it would on a camera.
            (void)::sendto(reply_fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&prober), length);
        }
    }
}

std::string WsDiscoveryResponder::probe_matches(const std::string& message_id, const std::vector<std::string>& xaddrs,
                                                const std::string& endpoint) {
    pugi::xml_document doc;
    pugi::xml_node envelope = doc.append_child("SOAP-ENV:Envelope");
    envelope.append_attribute("xmlns:SOAP-ENV") = "http://www.w3.org/2003/05/soap-envelope";
    envelope.append_attribute("xmlns:wsa") = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
    envelope.append_attribute("xmlns:wsd") = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
    envelope.append_attribute("xmlns:dn") = "http://www.onvif.org/ver10/network/wsdl";
    envelope.append_attribute("xmlns:tds") = "http://www.onvif.org/ver10/device/wsdl";
    pugi::xml_node header = envelope.append_child("SOAP-ENV:Header");
    header.append_child("wsa:MessageID").text() = (endpoint + "-reply").c_str();
    // Echoes the Probe's own id, by which the prober pairs this answer with its question. pugixml
    // escapes the text on output, so an id containing "&" still gives well-formed XML.
    header.append_child("wsa:RelatesTo").text() = message_id.c_str();
    header.append_child("wsa:To").text() = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
    header.append_child("wsa:Action").text() = "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches";
    pugi::xml_node match =
        envelope.append_child("SOAP-ENV:Body").append_child("wsd:ProbeMatches").append_child("wsd:ProbeMatch");
    match.append_child("wsa:EndpointReference").append_child("wsa:Address").text() = endpoint.c_str();
    match.append_child("wsd:Types").text() = "dn:NetworkVideoTransmitter tds:Device";
    match.append_child("wsd:Scopes").text() =
        "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/type/ptz onvif://www.onvif.org/name/camsim";
    std::string list;
    // XAddrs is a space-separated list: two addresses a and b give "a b", with no leading blank
    // because the separator is left out while the list is empty.
    for (const std::string& x : xaddrs) list += (list.empty() ? "" : " ") + x;
    match.append_child("wsd:XAddrs").text() = list.c_str();
    match.append_child("wsd:MetadataVersion").text() = "1";
    std::ostringstream out;
    // format_raw adds no indentation or line breaks, which keeps the datagram small.
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

}  // namespace camsim::onvif

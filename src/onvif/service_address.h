// Service addresses: cameras often report XAddrs with a wrong host (another
// interface, a NAT address, a doubled port), so requests always go to the host
// and port the operator typed and only the path is taken from an XAddr.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "onvif/types.h"

namespace kavrel::onvif {

// Path (with query) of an XAddr such as " http://192.0.2.1:80/onvif/ptz \n" ->
// "/onvif/ptz". nullopt when the address is blank or names no path.
std::optional<std::string> xaddr_path(std::string_view xaddr);

// "http://HOST:PORT/PATH" with the typed host trimmed and a dotted IPv4 address without leading
// zeros (canonical_ipv4); IPv6 literals get brackets.
std::string service_url(std::string_view host, int port, std::string_view path);

// Where a camera that names no address usually keeps each service.
std::string default_service_path(Service service);

}  // namespace kavrel::onvif

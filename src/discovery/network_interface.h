// What the camera search asks the operating system about the computer's network:
// the interface of the default IPv4 gateway, and an interface's IPv4 addresses.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kavrel::discovery {

// The name of the interface through which the default IPv4 gateway is reached; nothing
// when the computer has no default IPv4 route. Linux: the kernel's routing table
// (/proc/net/route); Windows: the IP Helper's forward table (the interface's adapter name).
std::optional<std::string> default_gateway_interface();

// The first IPv4 address listed for the interface, in dotted form; nothing when it has none
// or does not exist.
std::optional<std::string> first_ipv4_address(const std::string& interface_name);

// The two questions, replaceable (tests ask a computer without a gateway).
struct NetworkQuery {
    std::function<std::optional<std::string>()> gateway_interface = default_gateway_interface;
    std::function<std::optional<std::string>(const std::string&)> ipv4_address = first_ipv4_address;
};

}  // namespace kavrel::discovery

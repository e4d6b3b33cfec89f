// Reading Linux's IPv4 routing table as /proc/net/route shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::discovery {

// The interface of the default IPv4 route (destination and mask 0, flags up and gateway) with
// the lowest metric, the first such line on a tie; nothing when there is none.
std::optional<std::string> default_route_interface(std::string_view proc_net_route);

}  // namespace kavrel::discovery

/*
 * Picks the interface behind the default IPv4 route from routing-table text the caller has already
 * read. After the header, each line is split into fields, filtered by destination, mask and flags,
 * then compared by metric. A line that does not parse is skipped and the rest still count.
 */
#include "discovery/route_table.h"

#include <limits>
#include <sstream>

namespace kavrel::discovery {

namespace {

constexpr unsigned long kRouteUp = 0x0001;       // RTF_UP
constexpr unsigned long kRouteGateway = 0x0002;  // RTF_GATEWAY

// The limit of eight digits is the width of a 32-bit column. stoul stops quietly at the first
// character that is not hex, so `used` must reach the end: "1G" is refused although the 1 was
// read.
bool parse_hex(const std::string& text, unsigned long& value) {
    if (text.empty() || text.size() > 8) return false;
    try {
        std::size_t used = 0;
        value = std::stoul(text, &used, 16);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::optional<std::string> default_route_interface(std::string_view proc_net_route) {
    std::istringstream lines{std::string(proc_net_route)};
    std::string line;
    std::getline(lines, line);  // the column names
    std::optional<std::string> best;
    long best_metric = std::numeric_limits<long>::max();
    while (std::getline(lines, line)) {
        // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags_text, refcnt, use, metric_text, mask;
        if (!(fields >> iface >> destination >> gateway >> flags_text >> refcnt >> use >> metric_text >> mask))
            continue;
        unsigned long dest = 1, flags = 0, mask_value = 1;
        if (!parse_hex(destination, dest) || !parse_hex(flags_text, flags) || !parse_hex(mask, mask_value)) continue;
        if (dest != 0 || mask_value != 0) continue;
        // Both bits must be set: flags 0003 pass, 0001 (up, but with no gateway) does not.
        if ((flags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) continue;
        long metric = 0;
        try {
            metric = std::stol(metric_text);
        } catch (const std::exception&) {
            continue;
        }
        if (metric < best_metric) {
            best_metric = metric;
            best = iface;
        }
    }
    return best;
}

}  // namespace kavrel::discovery

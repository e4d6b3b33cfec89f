#include "onvif/service_address.h"

#include "camera/ip_address.h"
#include "onvif/xml_read.h"

namespace kavrel::onvif {

std::optional<std::string> xaddr_path(std::string_view xaddr) {
    const std::string address = trim(xaddr);
    if (address.empty()) return std::nullopt;
    std::string_view rest = address;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // Stray blanks inside a path would make an invalid request line.
    if (rest.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
    return std::string(rest);
}

std::string service_url(std::string_view host, int port, std::string_view path) {
    // Each part of a typed IPv4 address in decimal, as the IP check reads it: libcurl would
    // take 010 as octal 8 and 008 as a host name.
    std::string h = canonical_ipv4(trim(host));
    if (h.find(':') != std::string::npos && h.front() != '[') h = "[" + h + "]";
    std::string url = "http://" + h + ":" + std::to_string(port);
    if (path.empty() || path.front() != '/') url += '/';
    url += path;
    return url;
}

std::string default_service_path(Service service) {
    switch (service) {
    case Service::Device: return "/onvif/device_service";
    case Service::Media: return "/onvif/media_service";
    case Service::Ptz: return "/onvif/ptz_service";
    }
    return "/onvif/device_service";
}

}  // namespace kavrel::onvif

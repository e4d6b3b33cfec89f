/*
 * Escapes, masks and normalises parts of an RTSP address by plain text search, without a full URL
 * parser. Text that lacks the expected separators comes back unchanged rather than as an error.
 */
#include "camera/rtsp_address.h"

#include <algorithm>

#include "camera/ip_address.h"

namespace kavrel {

std::string percent_encode_userinfo(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that a byte above 0x7F still gives a table index of 0 to 15 after the shift.
    // For example '@' is 0x40 and becomes "%40".
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string redact_rtsp_url(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto authority_start = scheme + 3;
    const auto at = url.find('@', authority_start);
    const auto slash = url.find('/', authority_start);
    // An '@' after the first slash belongs to the path, so there is no user part to mask.
    if (at == std::string_view::npos || (slash != std::string_view::npos && slash < at)) return std::string(url);
    const auto colon = url.find(':', authority_start);
    // A colon beyond the '@' introduces the port, which means a login without a password.
    if (colon == std::string_view::npos || colon > at) return std::string(url);
    std::string out(url.substr(0, colon + 1));
    out += "***";
    out += url.substr(at);
    return out;
}

std::string with_canonical_host(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto authority_start = scheme + 3;
    // When no separator follows, find_first_of gives npos, and min turns that into the end of the
    // text.
    const auto authority_end = std::min(url.find_first_of("/?#", authority_start), url.size());
    const std::string_view authority = url.substr(authority_start, authority_end - authority_start);
    const auto at = authority.rfind('@');
    const auto host_start = at == std::string_view::npos ? 0 : at + 1;
    const auto host_end = std::min(authority.find(':', host_start), authority.size());
    std::string out(url.substr(0, authority_start + host_start));
    out += canonical_ipv4(authority.substr(host_start, host_end - host_start));
    out += url.substr(authority_start + host_end);
    return out;
}

}  // namespace kavrel

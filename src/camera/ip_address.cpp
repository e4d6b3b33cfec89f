/*
 * Checks and normalises dotted IPv4 text by walking from dot to dot. canonical_ipv4() relies on
 * validate_ip() having accepted the text, so its own loop does no checking.
 */
#include "camera/ip_address.h"

namespace kavrel {

bool validate_ip(std::string_view ip) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = ip.find('.', start);
        const std::string_view part = ip.substr(start, dot == std::string_view::npos ? ip.npos : dot - start);
        // Catches empty text, a doubled dot and a dot at either end.
        if (part.empty()) return false;
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255) return false;  // also stops overflow on long runs of digits
        }
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // "1.2.3" passes every check on its parts and fails here, with a count of 3.
    return parts == 4;
}

std::string canonical_ipv4(std::string_view text) {
    if (!validate_ip(text)) return std::string(text);
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // Zeros are stripped down to the last digit, so "010" becomes "10" and "000" becomes "0".
        std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
        out += part;
        if (dot == std::string_view::npos) break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

}  // namespace kavrel

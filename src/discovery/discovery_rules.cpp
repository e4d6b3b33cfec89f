/*
 * Text rules behind the camera search. One group turns an address into the base of its /24 and the
 * base into the hosts to probe; the other turns a manufacturer into a label key, and a label into
 * a colour and a printed line.
 */
#include "discovery/discovery_rules.h"

#include <algorithm>

#include "camera/families.h"
#include "camera/ip_address.h"

namespace kavrel::discovery {

std::optional<std::string> base_address_of(std::string_view ipv4) {
    if (!validate_ip(ipv4)) return std::nullopt;
    return std::string(ipv4.substr(0, ipv4.rfind('.') + 1));
}

bool is_base_address(std::string_view base) {
    // The empty test must come first: back() on an empty view is undefined.
    if (base.empty() || base.back() != '.') return false;
    // Three parts and a dot: the same as an address whose fourth part is a 0.
    return std::count(base.begin(), base.end(), '.') == 3 && validate_ip(std::string(base) + "0");
}

std::vector<std::string> sweep_addresses(std::string_view base) {
    std::vector<std::string> addresses;
    addresses.reserve(254);
    for (int host = 1; host <= 254; ++host) addresses.push_back(std::string(base) + std::to_string(host));
    return addresses;
}

const std::string& label_key_for_manufacturer(std::string_view manufacturer) {
    // Static because the function returns a reference to it.
    static const std::string unknown = "Nieznana kamera";
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = manufacturer.find_first_not_of(blanks);
    if (first == std::string_view::npos) return unknown;
    const auto last = manufacturer.find_last_not_of(blanks);
    // " ICSee " gives first 1 and last 5, so five characters remain.
    const std::string_view trimmed = manufacturer.substr(first, last - first + 1);
    for (const CameraFamily& family : CAMERAS())
        if (family.manufacturer == trimmed) return family.label_key;
    return unknown;
}

const std::array<ColourTag, 4>& colour_tags() {
    // colour_tag_for_label picks entries by position, so a change of order here must be matched
    // there.
    static const std::array<ColourTag, 4> tags{{
        {"camh", "blue"},
        {"ices", "green"},
        {"vid", "black"},
        {"seto", "orange"},
    }};
    return tags;
}

const ColourTag& colour_tag_for_label(std::string_view label) {
    const auto& tags = colour_tags();
    if (label.find("CamhiPro") != std::string_view::npos) return tags[0];
    if (label.find("ICSee") != std::string_view::npos) return tags[1];
    if (label.find("Videolink") != std::string_view::npos) return tags[2];
    return tags[3];
}

std::string camera_line(std::string_view address, std::string_view label) {
    std::string line = "Adres IP: ";
    line += address;
    line += " | ";
    line += label;
    line += '\n';
    return line;
}

}  // namespace kavrel::discovery

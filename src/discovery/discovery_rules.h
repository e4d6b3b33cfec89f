// The camera search's fixed rules: which addresses a sweep covers, which ports a probe tries,
// the label a reported manufacturer gets, the colour a label gets, and the form of a listed line.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::discovery {

// Tried in this order on every host: Videolink/Setoong, ICSEE/XMeye, Camhi.
inline constexpr std::array<int, 3> kProbePorts{80, 8899, 8080};

// "a.b.c." for the address "a.b.c.d" (four decimal parts of at most 255); nothing otherwise.
// The netmask plays no part: a sweep always covers the /24 of the address.
std::optional<std::string> base_address_of(std::string_view ipv4);

// True for three decimal parts of at most 255, each followed by a dot ("192.168.1.").
bool is_base_address(std::string_view base);

// base + "1" ... base + "254", in this order: never the network's .0 or its .255.
std::vector<std::string> sweep_addresses(std::string_view base);

// The text-table key of the label for a reported manufacturer: blanks at both ends are
// dropped, then the text is compared exactly (letter case counts) with the four families'
// manufacturers; anything else is "Nieznana kamera".
const std::string& label_key_for_manufacturer(std::string_view manufacturer);

// A colour tag of the found-cameras list.
struct ColourTag {
    std::string_view tag;
    std::string_view colour;
};

// camh/blue, ices/green, vid/black, seto/orange.
const std::array<ColourTag, 4>& colour_tags();

// The first rule that matches: "CamhiPro" blue, else "ICSee" green, else "Videolink" black,
// else orange. The marker words stand in the labels of both languages.
const ColourTag& colour_tag_for_label(std::string_view label);

// "Adres IP: " + address + " | " + label + "\n": Polish in every language.
std::string camera_line(std::string_view address, std::string_view label);

}  // namespace kavrel::discovery

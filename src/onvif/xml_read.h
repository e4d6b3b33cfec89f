// Reading replies by local element names: cameras use every prefix imaginable
// (or none), so the prefix is ignored and only the part after ':' counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace kavrel::onvif {

// "tt:Name" -> "Name"; "Name" -> "Name".
std::string_view local_name(std::string_view qualified);

// First element child with that local name, or an empty node.
pugi::xml_node child(pugi::xml_node parent, std::string_view local);
std::vector<pugi::xml_node> children(pugi::xml_node parent, std::string_view local);
// First element child of any name, or an empty node.
pugi::xml_node first_element(pugi::xml_node parent);

// Text of a child element with surrounding white space removed; nullopt if absent.
std::optional<std::string> child_text(pugi::xml_node parent, std::string_view local);
// The namespace URI a prefix ("" for the default namespace) is bound to where `element`
// stands; empty if it is bound nowhere. For QName values such as fault codes.
std::string namespace_of_prefix(pugi::xml_node element, std::string_view prefix);
// Attribute value by local name; nullopt if absent.
std::optional<std::string> attribute(pugi::xml_node node, std::string_view local);

std::string trim(std::string_view text);

}  // namespace kavrel::onvif

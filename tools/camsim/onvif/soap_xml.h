// Reading requests by local names and resolving an element's namespace, since
// clients choose their own prefixes.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace camsim::onvif {

std::string_view local_part(std::string_view qualified);
pugi::xml_node child(pugi::xml_node parent, std::string_view local);
pugi::xml_node first_element(pugi::xml_node parent);
// Element text with surrounding blanks removed; empty if the node is empty.
std::string text_of(pugi::xml_node node);
// The namespace URI of an element, from the xmlns declarations in scope.
std::string namespace_of(pugi::xml_node element);

}  // namespace camsim::onvif

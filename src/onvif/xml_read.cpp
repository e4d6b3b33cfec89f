/*
 * Finds elements, attributes and text in a parsed reply while disregarding prefixes. The lookups
 * compare through local_name and report a missing item as an empty node or nullopt;
 * namespace_of_prefix is the exception that takes the prefix seriously.
 */
#include "onvif/xml_read.h"

namespace kavrel::onvif {

std::string_view local_name(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element && local_name(c.name()) == local) return c;
    // An empty node has no children or text, so lookups can be chained and a missing level simply
    // yields another empty result.
    return {};
}

std::vector<pugi::xml_node> children(pugi::xml_node parent, std::string_view local) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element && local_name(c.name()) == local) out.push_back(c);
    return out;
}

pugi::xml_node first_element(pugi::xml_node parent) {
    for (pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element) return c;
    return {};
}

std::string trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto begin = text.find_first_not_of(blanks);
    // Text made of blanks alone has no first character to keep; without this return, substr would
    // be given npos and throw.
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(blanks);
    return std::string(text.substr(begin, end - begin + 1));
}

std::optional<std::string> child_text(pugi::xml_node parent, std::string_view local) {
    const pugi::xml_node c = child(parent, local);
    if (!c) return std::nullopt;
    // An element that is present but empty gives "", which callers can tell from nullopt.
    return trim(c.text().get());
}

std::string namespace_of_prefix(pugi::xml_node element, std::string_view prefix) {
    const std::string name = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // Walks outwards so the nearest declaration wins, and stops at the document node above the
    // root.
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(name.c_str())) return a.value();
    return {};
}

std::optional<std::string> attribute(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_attribute a : node.attributes())
        if (local_name(a.name()) == local) return std::string(a.value());
    return std::nullopt;
}

}  // namespace kavrel::onvif

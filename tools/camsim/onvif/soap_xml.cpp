/*
 * Finds elements by local name alone, so a lookup matches whatever prefix the client chose. A
 * failed lookup returns an empty pugixml node, which has no children, so calls can be nested and
 * tested once at the end.
 */
#include "soap_xml.h"

namespace camsim::onvif {

std::string_view local_part(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element && local_part(c.name()) == local) return c;
    return {};
}

pugi::xml_node first_element(pugi::xml_node parent) {
    for (pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element) return c;
    return {};
}

std::string text_of(pugi::xml_node node) {
    const std::string_view text = node.text().get();
    const auto begin = text.find_first_not_of(" \t\r\n");
    // Returns before the substr below, which would throw if begin were npos.
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

std::string namespace_of(pugi::xml_node element) {
    const std::string_view name = element.name();
    const auto colon = name.find(':');
    const std::string attribute =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    // Walks from the element outward, so the nearest declaration wins, and ends at the document
    // node, which is not an element.
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
    return {};
}

}  // namespace camsim::onvif

/*
 * Turns the PTZ spaces a camera reports into lists of URIs, one list per kind of move, and answers
 * from those lists whether a relative move is on offer. Both parsers end in parse_spaces, so the
 * spaces of a node and those of a configuration can be put to the same two checks.
 */
#include "onvif/ptz_spaces.h"

#include <algorithm>
#include <string>

#include "onvif/xml_read.h"

namespace kavrel::onvif {
namespace {

std::vector<std::string> uris(pugi::xml_node spaces, const char* local) {
    std::vector<std::string> out;
    for (pugi::xml_node space : children(spaces, local))
        if (auto uri = child_text(space, "URI")) out.push_back(*uri);
    return out;
}

PtzSpaces parse_spaces(pugi::xml_node spaces) {
    PtzSpaces out;
    out.relative_pan_tilt = uris(spaces, "RelativePanTiltTranslationSpace");
    out.relative_zoom = uris(spaces, "RelativeZoomTranslationSpace");
    out.continuous_pan_tilt = uris(spaces, "ContinuousPanTiltVelocitySpace");
    out.continuous_zoom = uris(spaces, "ContinuousZoomVelocitySpace");
    return out;
}

// Matches the whole URI by content, character for character: one that differs in case or by a
// trailing slash counts as absent, and an empty list holds nothing.
bool holds(const std::vector<std::string>& list, const char* uri) {
    return std::find(list.begin(), list.end(), uri) != list.end();
}

}  // namespace

std::vector<PtzNode> parse_nodes(pugi::xml_node reply) {
    std::vector<PtzNode> out;
    for (pugi::xml_node n : children(reply, "PTZNode")) {
        PtzNode node;
        node.token = attribute(n, "token").value_or("");
        node.name = child_text(n, "Name").value_or("");
        node.spaces = parse_spaces(child(n, "SupportedPTZSpaces"));
        out.push_back(std::move(node));
    }
    return out;
}

PtzSpaces parse_configuration_options(pugi::xml_node reply) {
    return parse_spaces(child(child(reply, "PTZConfigurationOptions"), "Spaces"));
}

bool offers_fov_relative_move(const PtzSpaces& spaces) { return holds(spaces.relative_pan_tilt, kFovTranslationSpace); }

bool offers_relative_zoom(const PtzSpaces& spaces) { return holds(spaces.relative_zoom, kGenericZoomTranslationSpace); }

}  // namespace kavrel::onvif

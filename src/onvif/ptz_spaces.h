// What a camera says it can do beyond ContinuousMove: the spaces of its PTZ nodes
// (GetNodes) and of a configuration (GetConfigurationOptions), and the rule that decides
// whether a click on the picture may be sent as a RelativeMove.
#pragma once

#include <vector>

#include <pugixml.hpp>

#include "onvif/types.h"

namespace kavrel::onvif {

inline constexpr const char* kFovTranslationSpace = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov";
inline constexpr const char* kGenericZoomTranslationSpace =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace";

// Parsers take the element inside Body. A node without a token is kept with an empty one.
std::vector<PtzNode> parse_nodes(pugi::xml_node reply);
PtzSpaces parse_configuration_options(pugi::xml_node reply);

// True when the spaces hold a relative pan/tilt space in the field of view (x = 1 brings the
// picture's right edge to its middle): only then does a point on the picture translate into
// a RelativeMove without knowing the lens.
bool offers_fov_relative_move(const PtzSpaces& spaces);
// True when the spaces hold a relative zoom space (the generic translation space).
bool offers_relative_zoom(const PtzSpaces& spaces);

}  // namespace kavrel::onvif

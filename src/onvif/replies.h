// Turning an HTTP answer into the Body's reply element, and reading each
// operation's reply by local names. Parsers take the element inside Body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "onvif/types.h"

namespace kavrel::onvif {

// A parsed reply; keeps the document alive for its body element.
struct Reply {
    pugi::xml_document document;
    pugi::xml_node body_child;  // the element inside Body
};

// A SOAP fault becomes OnvifError(Fault) whatever the HTTP status; otherwise a
// status other than 200 becomes OnvifError(Http, "HTTP <status>"), and a 200 that
// is no SOAP envelope, carries a document type declaration, or whose Body lacks the
// element `expected` (a local name such as "GetProfilesResponse") OnvifError(BadReply).
Reply interpret_reply(long http_status, std::string_view body, std::string_view expected);

// Throws OnvifError(BadReply) without a Manufacturer: that is what a caller needs of it.
DeviceInformation parse_device_information(pugi::xml_node reply);
// Throws OnvifError(BadReply) for a profile without its token: nothing could address it.
std::vector<Profile> parse_profiles(pugi::xml_node reply);
std::vector<PtzConfiguration> parse_configurations(pugi::xml_node reply);
std::vector<Preset> parse_presets(pugi::xml_node reply);
// The PresetToken element's text, or the reply's own text where a camera answers
// with the bare token. Throws OnvifError(BadReply) when neither is there.
std::string parse_set_preset(pugi::xml_node reply);

// Service addresses (XAddrs) as the camera reports them (blanks trimmed).
struct ServiceAddresses {
    std::optional<std::string> media;
    std::optional<std::string> ptz;
};
ServiceAddresses parse_capabilities(pugi::xml_node reply);
ServiceAddresses parse_services(pugi::xml_node reply);

}  // namespace kavrel::onvif

// One builder per operation. Each returns the Body's child element as a pugixml
// document together with the service it belongs to and its SOAP action; the
// envelope and security header are added by build_envelope (envelope.h).
// Tokens and names are set as XML text through pugixml, never pasted into markup.
#pragma once

#include <optional>
#include <string>

#include <pugixml.hpp>

#include "onvif/types.h"

namespace kavrel::onvif {

struct Request {
    Service service = Service::Device;
    std::string operation;  // e.g. "ContinuousMove", for logs
    std::string action;     // SOAP action URI
    pugi::xml_document body;
};

namespace request {

// Device management
Request get_system_date_and_time();
Request get_capabilities();  // Category All
Request get_services();      // IncludeCapability false
Request get_device_information();

// Media
Request get_profiles();

// PTZ
Request get_configurations();
Request continuous_move(const std::string& profile_token, const PtzSpeed& velocity);
Request stop(const std::string& profile_token, const StopAxes& axes);
Request goto_preset(const std::string& profile_token, const std::string& preset_token);
// Without a preset token the camera makes a new preset.
Request set_preset(const std::string& profile_token, const std::optional<std::string>& preset_token);
Request remove_preset(const std::string& profile_token, const std::string& preset_token);
Request get_presets(const std::string& profile_token);
Request get_nodes();
Request get_configuration_options(const std::string& configuration_token);
// Translation in the spaces its parts name (the camera's default where they name none); no Speed.
Request relative_move(const std::string& profile_token, const PtzVector& translation);

}  // namespace request

// Shortest round-trip text with a decimal point whatever the locale ("0.5", "-1", "0").
std::string format_decimal(double value);

}  // namespace kavrel::onvif

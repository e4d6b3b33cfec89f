// The PTZ operations an ONVIF client asks before it steers by itself: the node and its spaces
// (GetNodes, GetNode), what a configuration allows (GetConfigurationOptions), where the camera
// is (GetStatus), and RelativeMove where the settings offer it (in the field-of-view space:
// x = 1 brings the picture's right edge to its middle, y = 1 the top edge). Also the
// PTZConfiguration that GetConfigurations and each media profile carry.
#pragma once

#include <optional>
#include <string>

#include <pugixml.hpp>

#include "ptz_model.h"
#include "settings.h"
#include "soap_reply.h"

namespace camsim::onvif {

inline constexpr const char* kPtzConfigurationToken = "PTZConfig_1";
inline constexpr const char* kPtzNodeToken = "PTZNode_1";

// Fills `config` (an element of type tt:PTZConfiguration) with its token and contents.
void fill_ptz_configuration(ReplyWriter& w, pugi::xml_node config, const Settings& settings);

struct ExtraFault {
    std::string subcode;
    std::string reason;
};

// True for the operations answered here.
bool is_ptz_extra(const std::string& operation);
// True for those that name a profile.
bool ptz_extra_needs_profile(const std::string& operation);
// Answers `request` into `w`, moving `model` for RelativeMove; a fault instead when refused.
std::optional<ExtraFault> answer_ptz_extra(const std::string& operation, pugi::xml_node request,
                                           const Settings& settings, PtzModel& model, ReplyWriter& w);

// The request record's line for RelativeMove: "RelativeMove profile=P x=0.5 y=0 zoom=none".
std::string relative_move_line(pugi::xml_node request, const std::string& profile);

}  // namespace camsim::onvif

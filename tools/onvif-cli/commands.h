// The commands of onvif-cli: each calls one Session operation (GetProfiles first
// where a profile token is needed) and prints the reply's values.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "onvif/session.h"

namespace onvif_cli {

bool known_command(const std::vector<std::string>& command);
// Throws OnvifError on the camera's failures, std::invalid_argument on bad numbers.
void run(kavrel::onvif::Session& session, const std::vector<std::string>& command, std::ostream& out);

}  // namespace onvif_cli

// Wraps a request's body in a SOAP 1.2 envelope, with a WS-Security header when
// a UsernameToken is given (GetSystemDateAndTime goes unsigned).
#pragma once

#include <optional>
#include <string>

#include "onvif/requests.h"
#include "onvif/wsse.h"

namespace kavrel::onvif {

std::string build_envelope(const Request& request, const std::optional<UsernameToken>& token);

// Content-Type of a SOAP 1.2 request carrying its action.
std::string soap_content_type(const std::string& action);

}  // namespace kavrel::onvif

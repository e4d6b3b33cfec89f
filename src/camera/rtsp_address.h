// Pieces of RTSP addresses: escaping the user part, and hiding the password when an
// address is printed.
#pragma once

#include <string>
#include <string_view>

namespace kavrel {

// Percent-encodes everything except RFC 3986 unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string percent_encode_userinfo(std::string_view text);

// The address with the password of its user part replaced by "***", for the console.
std::string redact_rtsp_url(std::string_view url);

}  // namespace kavrel

// Pieces of RTSP addresses: escaping the user part, hiding the password when an address is
// printed, and the host as a reader or ffmpeg must be given it.
#pragma once

#include <string>
#include <string_view>

namespace kavrel {

// Percent-encodes everything except RFC 3986 unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string percent_encode_userinfo(std::string_view text);

// The address with the password of its user part replaced by "***", for the console.
std::string redact_rtsp_url(std::string_view url);

// The address with its host passed through canonical_ipv4 ("rtsp://admin:pw@192.168.001.010:554/11"
// -> "rtsp://admin:pw@192.168.1.10:554/11"); everything else stays byte for byte.
std::string with_canonical_host(std::string_view url);

}  // namespace kavrel

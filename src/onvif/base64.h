// Base64 (RFC 4648, with padding) for WS-Security nonces and digests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::onvif {

std::string base64_encode(std::string_view bytes);
// nullopt for text that is not valid padded base64 (white space is skipped).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kavrel::onvif

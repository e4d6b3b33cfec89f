// Keeps the camera password off the console: lines that may hold the RTSP address (ffmpeg's
// own messages, failure reports, commands) are masked before they are printed.
#pragma once

#include <string>
#include <string_view>

namespace kavrel::media {

// Every "scheme://user:password@" in the text with the password replaced by "***".
std::string mask_url_passwords(std::string_view text);

// The same, and then every other appearance of the password of `url` (as written in the
// address, percent-encoded, and decoded) replaced by "***" too.
std::string mask_secret(std::string_view text, std::string_view url);

}  // namespace kavrel::media

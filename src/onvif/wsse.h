// WS-Security UsernameToken with PasswordDigest:
//   digest = Base64(SHA-1(nonce bytes + Created text + password)).
// SHA-1 is passed in so this file stays free of any crypto library.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace kavrel::onvif {

using Sha1Digest = std::array<unsigned char, 20>;
using Sha1Function = std::function<Sha1Digest(std::string_view)>;

struct UsernameToken {
    std::string username;
    std::string password_digest;  // base64
    std::string nonce;            // base64
    std::string created;          // xs:dateTime in UTC, e.g. "2025-01-01T00:00:00Z"
};

// created: the instant to sign with, already shifted to the camera's clock.
UsernameToken make_username_token(const std::string& username, std::string_view password, std::string_view nonce_bytes,
                                  std::chrono::system_clock::time_point created, const Sha1Function& sha1);

// Whole seconds, "YYYY-MM-DDThh:mm:ssZ": the form cheap cameras parse reliably.
std::string format_utc(std::chrono::system_clock::time_point instant);

}  // namespace kavrel::onvif

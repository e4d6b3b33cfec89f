// Checks a request's WS-Security UsernameToken (PasswordDigest) the way a strict
// camera does: user and digest, Created within the freshness window of the
// camera's own clock, and each nonce used once.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include <pugixml.hpp>

namespace camsim::onvif {

class NonceCache {
public:
    // false when the nonce was seen within the window; forgets older ones.
    bool first_use(const std::string& nonce, std::chrono::system_clock::time_point now,
                   std::chrono::seconds window);

private:
    std::map<std::string, std::chrono::system_clock::time_point> seen_;
};

struct AuthCheck {
    std::string user;
    std::string password;
    std::chrono::system_clock::time_point camera_now;
    std::chrono::seconds freshness;
};

// Empty when the request may pass; otherwise why not (for the request log).
// envelope: the request's root element.
std::string check_username_token(pugi::xml_node envelope, const AuthCheck& check, NonceCache& nonces);

}  // namespace camsim::onvif

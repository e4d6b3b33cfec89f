// HTTP Digest access authentication (MD5, qop=auth) the way a camera's web server
// asks for it on top of WS-Security: a challenge with a fresh nonce, and a strict
// check of the client's answer to it. Not thread-safe (CameraService holds its lock).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace camsim::onvif {

class DigestGate {
public:
    explicit DigestGate(std::string realm) : realm_(std::move(realm)) {}

    // A WWW-Authenticate value with a nonce of its own (or the one given).
    std::string challenge();
    std::string challenge(const std::string& nonce);

    // Empty when `authorization` answers one of our nonces for user and password,
    // for this method and request target, with a nonce count not used before;
    // otherwise why not (for the request record).
    std::string check(std::string_view method, std::string_view uri, std::string_view authorization,
                      const std::string& user, const std::string& password);

private:
    std::string realm_;
    std::map<std::string, std::uint64_t> nonce_counts_;  // nonce -> highest nc answered
    std::deque<std::string> issued_;                     // oldest first, to forget old nonces
};

// The scheme of an Authorization header ("Digest", "Basic"), empty for none.
std::string authorization_scheme(std::string_view authorization);

}  // namespace camsim::onvif

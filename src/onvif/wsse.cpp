/*
 * Builds the signed token that goes with a request: make_username_token turns the signing instant
 * into text with format_utc, hashes that text between the nonce and the password, and returns the
 * pieces the receiver needs to repeat the hash.
 */
#include "onvif/wsse.h"

#include <cstdio>

#include "onvif/base64.h"

namespace kavrel::onvif {

// Flooring drops the fraction: 90061.9 s after the epoch becomes 90061, which is day 1 plus 3661
// s, giving "1970-01-02T01:01:01Z".
std::string format_utc(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(instant);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return text;
}

UsernameToken make_username_token(const std::string& username, std::string_view password, std::string_view nonce_bytes,
                                  std::chrono::system_clock::time_point created, const Sha1Function& sha1) {
    UsernameToken token;
    token.username = username;
    token.created = format_utc(created);
    token.nonce = base64_encode(nonce_bytes);
    std::string input;
    input.reserve(nonce_bytes.size() + token.created.size() + password.size());
    // The raw nonce goes in, not its base64 form, and the Created text must be the very string
    // sent, or the digests differ.
    input.append(nonce_bytes).append(token.created).append(password);
    const Sha1Digest digest = sha1(input);
    token.password_digest =
        base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    return token;
}

}  // namespace kavrel::onvif

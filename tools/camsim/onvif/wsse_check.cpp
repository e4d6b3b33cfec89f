/*
 * Recomputes the digest a client should have sent and compares it with the one in the request,
 * using GLib for SHA-1, base64 and ISO 8601 times. The checks run from the token's form through
 * credentials and time to the nonce, and the first failure returns its reason. The nonce comes
 * last because checking it also records it, so a request refused earlier does not use its nonce
 * up. NonceCache has no lock, so calls sharing one must not overlap.
 */
#include "wsse_check.h"

#include <glib.h>

#include <optional>
#include <string_view>

#include "soap_xml.h"

namespace camsim::onvif {
namespace {

std::string base64_sha1(const std::string& data) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
    guint8 digest[20];
    // Goes in as the buffer's size and comes back as the number of bytes written, 20 for SHA-1.
    // These raw bytes are encoded, not their hex form.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string out = encoded;
    g_free(encoded);
    return out;
}

std::optional<std::string> base64_decode(const std::string& text) {
    if (text.empty()) return std::nullopt;
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    // Built with an explicit length because a nonce is binary and may contain zero bytes.
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

std::optional<std::chrono::system_clock::time_point> parse_created(const std::string& text) {
    // With no default time zone given, GLib refuses a time that lacks one, so the text must end in
    // "Z" or an offset.
    GDateTime* parsed = g_date_time_new_from_iso8601(text.c_str(), nullptr);
    if (!parsed) return std::nullopt;
    const auto instant = std::chrono::system_clock::time_point{} + std::chrono::seconds{g_date_time_to_unix(parsed)} +
                         std::chrono::microseconds{g_date_time_get_microsecond(parsed)};
    g_date_time_unref(parsed);
    return instant;
}

}  // namespace

bool NonceCache::first_use(const std::string& nonce, std::chrono::system_clock::time_point now,
                           std::chrono::seconds window) {
    // Entries stay for twice the window because Created may lie on either side of the camera's
    // clock. With a 300 s window, a token dated 300 s ahead remains acceptable for 600 s, and its
    // nonce must be remembered that long.
    std::erase_if(seen_, [&](const auto& entry) { return now - entry.second > 2 * window; });
    // emplace leaves an existing entry alone, so a repeat returns false and keeps the time of
    // first use.
    return seen_.emplace(nonce, now).second;
}

std::string check_username_token(pugi::xml_node envelope, const AuthCheck& check, NonceCache& nonces) {
    const pugi::xml_node token = child(child(child(envelope, "Header"), "Security"), "UsernameToken");
    if (!token) return "no UsernameToken";
    const std::string user = text_of(child(token, "Username"));
    const pugi::xml_node password = child(token, "Password");
    const std::string type = password.attribute("Type").value();
    if (!type.ends_with("#PasswordDigest")) return "not a PasswordDigest";
    const std::string nonce_text = text_of(child(token, "Nonce"));
    const std::string created_text = text_of(child(token, "Created"));
    const auto nonce = base64_decode(nonce_text);
    const auto created = parse_created(created_text);
    if (!nonce || !created) return "malformed Nonce or Created";
    // The hash takes the decoded nonce bytes but the Created text as sent; a reformatted time
    // would give another digest even for the same instant.
    if (user != check.user || text_of(password) != base64_sha1(*nonce + created_text + check.password))
        return "wrong user or password";
    // Subtracts the earlier from the later, so a client clock that is fast or slow is treated
    // alike. A distance equal to the freshness still passes.
    const auto distance = *created > check.camera_now ? *created - check.camera_now : check.camera_now - *created;
    if (distance > check.freshness) return "Created " + created_text + " is outside the camera's time window";
    if (!nonces.first_use(nonce_text, check.camera_now, check.freshness)) return "nonce used before";
    return {};
}

}  // namespace camsim::onvif

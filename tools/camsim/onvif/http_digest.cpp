/*
 * Plays the server's part in HTTP Digest sign-in, with MD5 and qop "auth" only. challenge() issues
 * a nonce and remembers it with a use count of 0; check() tests an Authorization header against
 * the remembered nonces and returns an empty string on success, else the reason. There is no lock
 * here, so callers must take turns, as CameraService does with its mutex.
 */
#include "http_digest.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace camsim::onvif {
namespace {

// Beyond this many the oldest nonce is forgotten, and a client still using it needs a new
// challenge.
constexpr std::size_t kKeptNonces = 256;

std::string md5_hex(const std::string& text) {
    // GLib allocates the text, so it is copied and then released with g_free.
    gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.data(), static_cast<gssize>(text.size()));
    std::string out = hex;
    g_free(hex);
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return out;
}

// Commas count as blanks, so empty list items are tolerated.
void skip_blanks(std::string_view text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ',')) ++at;
}

// auth-param list: name=token or name="quoted string", comma separated. nullopt if malformed.
std::optional<std::map<std::string, std::string>> parameters(std::string_view text) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    skip_blanks(text, at);
    while (at < text.size()) {
        const auto eq = text.find('=', at);
        if (eq == std::string_view::npos) return std::nullopt;
        std::string name = lower(text.substr(at, eq - at));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        at = eq + 1;
        while (at < text.size() && text[at] == ' ') ++at;
        std::string value;
        if (at < text.size() && text[at] == '"') {
            ++at;
            while (at < text.size() && text[at] != '"') {
                // A backslash takes the next character literally, so an escaped quote does not end
                // the value.
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
                value += text[at++];
            }
            if (at >= text.size()) return std::nullopt;
            ++at;
        } else {
            while (at < text.size() && text[at] != ',' && text[at] != ' ') value += text[at++];
        }
        // A repeated name is refused; names are lower-cased first, so "NC" repeats "nc".
        if (name.empty() || out.count(name)) return std::nullopt;
        out[name] = value;
        skip_blanks(text, at);
    }
    return out;
}

}  // namespace

std::string authorization_scheme(std::string_view authorization) {
    const auto begin = authorization.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    const auto end = authorization.find(' ', begin);
    return std::string(authorization.substr(begin, end == std::string_view::npos ? end : end - begin));
}

std::string DigestGate::challenge() {
    char nonce[33];
    // Each round writes 8 hex digits and a zero that the next round overwrites; the last zero
    // lands at index 32, hence 33 bytes.
    for (int i = 0; i < 4; ++i) g_snprintf(nonce + 8 * i, 9, "%08x", g_random_int());
    return challenge(std::string(nonce));
}

std::string DigestGate::challenge(const std::string& nonce) {
    // Reissuing a known nonce keeps its count and adds no second queue entry.
    if (nonce_counts_.emplace(nonce, 0).second) issued_.push_back(nonce);
    while (issued_.size() > kKeptNonces) {
        nonce_counts_.erase(issued_.front());
        issued_.pop_front();
    }
    return "Digest realm=\"" + realm_ + "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce + "\"";
}

std::string DigestGate::check(std::string_view method, std::string_view uri, std::string_view authorization,
                              const std::string& user, const std::string& password) {
    const std::string scheme = authorization_scheme(authorization);
    if (scheme.empty()) return "no Authorization";
    if (lower(scheme) != "digest") return "not Digest: " + scheme;
    const auto p = parameters(authorization.substr(authorization.find(scheme) + scheme.size()));
    if (!p) return "malformed Digest parameters";
    auto get = [&](const char* name) -> std::string {
        const auto it = p->find(name);
        return it == p->end() ? std::string() : it->second;
    };
    if (get("username") != user) return "wrong user";
    if (get("realm") != realm_) return "wrong realm";
    const std::string algorithm = lower(get("algorithm"));
    // A missing algorithm means MD5.
    if (!algorithm.empty() && algorithm != "md5") return "algorithm " + get("algorithm") + " not offered";
    if (get("qop") != "auth") return "qop is not auth";
    if (get("uri") != uri) return "uri " + get("uri") + " is not the request's";
    const std::string nonce = get("nonce"), nc = get("nc"), cnonce = get("cnonce");
    const auto known = nonce_counts_.find(nonce);
    if (known == nonce_counts_.end()) return "nonce not ours";
    std::uint64_t count = 0;
    const auto parsed = std::from_chars(nc.data(), nc.data() + nc.size(), count, 16);
    // Exactly eight hex digits are required: "0000000a" is 10, while "a" is refused.
    if (nc.size() != 8 || parsed.ec != std::errc() || parsed.ptr != nc.data() + nc.size()) return "bad nc";
    if (cnonce.empty()) return "no cnonce";
    const std::string ha1 = md5_hex(user + ":" + realm_ + ":" + password);
    const std::string ha2 = md5_hex(std::string(method) + ":" + std::string(uri));
    // Hashes nc as the client wrote it, not the parsed number.
    if (lower(get("response")) != md5_hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2))
        return "wrong response (user or password)";
    // Tested after the response, so a wrong password does not use up a count. Counts must rise but
    // may skip: after 3, another 3 is refused and 5 passes.
    if (count <= known->second) return "nonce count used before";
    known->second = count;
    return {};
}

}  // namespace camsim::onvif

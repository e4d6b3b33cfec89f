/*
 * Replaces passwords in text with a fixed mask, first where they stand inside an address, then
 * wherever the password of one given address turns up. Both steps bound a password the same way:
 * the authority runs from "://" to the first ending character, and within it the password lies
 * between the first colon and the last '@'.
 */
#include "media/console_mask.h"

#include <optional>

namespace kavrel::media {
namespace {

constexpr std::string_view kMask = "***";

bool ends_authority(char c) {
    return c == '/' || c == '?' || c == '#' || c == '\'' || c == '"' || c == ' ' || c == '\t' || c == '\r' ||
           c == '\n' || c == '<' || c == '>';
}

// The password as written in the address (between "user:" and "@"), if it has one.
std::optional<std::string> url_password(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::size_t end = scheme + 3;
    while (end < url.size() && !ends_authority(url[end])) ++end;
    const std::string_view authority = url.substr(scheme + 3, end - scheme - 3);
    // With the last '@' taken, "u:p@ss@host" gives "p@ss". In "u@host:554" the first colon comes
    // after it, so there is no password.
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    const auto colon = authority.find(':');
    if (colon == std::string_view::npos || colon > at) return std::nullopt;
    return std::string(authority.substr(colon + 1, at - colon - 1));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "p%40ss" becomes "p@ss": 4 * 16 + 0 = 64, which is '@'. A '%' without two hex digits
        // after it stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void replace_all(std::string& text, std::string_view what) {
    // An empty string is found at every position, so the loop would never end. The search also
    // goes on behind each mask, or a password "*" would be found inside it again.
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + kMask.size()))
        text.replace(at, what.size(), kMask);
}

}  // namespace

std::string mask_url_passwords(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
         scheme = text.find("://", scheme + 3)) {
        const std::size_t start = scheme + 3;
        std::size_t end = start;
        while (end < text.size() && !ends_authority(text[end])) ++end;
        const std::string_view authority = text.substr(start, end - start);
        const auto at = authority.rfind('@');
        const auto colon = authority.find(':');
        if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) continue;
        out.append(text.substr(copied, start + colon + 1 - copied));
        out += kMask;
        copied = start + at;
    }
    out.append(text.substr(copied));
    return out;
}

std::string mask_secret(std::string_view text, std::string_view url) {
    std::string out = mask_url_passwords(text);
    if (const std::optional<std::string> password = url_password(url)) {
        replace_all(out, *password);
        replace_all(out, percent_decode(*password));
    }
    return out;
}

}  // namespace kavrel::media

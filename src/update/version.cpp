/*
 * Decides whether one dotted version text is newer than another. Both texts are split into three
 * pieces, each piece is checked and stripped of leading zeros, and the triples are compared from
 * the left. The pieces stay digit strings throughout, so a long number cannot overflow.
 */
#include "update/version.h"

#include <vector>

namespace kavrel::update {

namespace {

// Both strings must be digits without leading zeros, as whole_number returns them. Then the longer
// one is the larger number (10 over 9), and equal lengths compare as text.
std::strong_ordering compare_number(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    const int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::optional<std::string> whole_number(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    for (const char c : piece)
        if (c < '0' || c > '9') return std::nullopt;
    // Zeros alone keep one digit: 000 gives 0, and 007 gives 7.
    const auto first = piece.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(piece.substr(first));
}

}  // namespace

std::strong_ordering VersionNumber::operator<=>(const VersionNumber& other) const {
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (const auto c = compare_number(parts[i], other.parts[i]); c != 0) return c;
    return std::strong_ordering::equal;
}

std::optional<VersionNumber> version_to_tuple(std::string_view text) {
    const std::string full = std::string(text) + ".0.0";
    VersionNumber number;
    std::size_t start = 0;
    for (std::size_t i = 0; i < number.parts.size(); ++i) {
        const std::size_t dot = full.find('.', start);
        const auto piece = std::string_view(full).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        auto value = whole_number(piece);
        if (!value) return std::nullopt;
        number.parts[i] = std::move(*value);
        if (dot == std::string::npos) {
            // Fewer than three pieces cannot happen: ".0.0" supplies two more.
            return i == number.parts.size() - 1 ? std::optional(number) : std::nullopt;
        }
        start = dot + 1;
    }
    return number;
}

bool is_version_text(std::string_view text) {
    if (text.empty() || text.size() > kMaxVersionTextLength) return false;
    for (const char c : text)
        if (c != '.' && (c < '0' || c > '9')) return false;
    return true;
}

bool is_newer_version(std::string_view running, std::string_view server) {
    // If either text cannot be read, the answer is false.
    const auto server_number = version_to_tuple(server);
    const auto running_number = version_to_tuple(running);
    return server_number && running_number && *server_number > *running_number;
}

}  // namespace kavrel::update

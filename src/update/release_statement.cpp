/*
 * Writes and reads one fixed text form. The parser takes lines off the front of a shared view, so
 * the order of its calls is the order of the lines, and text it accepts would be formatted back to
 * the same bytes.
 */
#include "update/release_statement.h"

#include "update/version.h"

namespace kavrel::update {
namespace {

constexpr std::string_view kHeader = "Kavrel-PTZ release\n";
constexpr std::string_view kVersionLabel = "version: ";
constexpr std::string_view kSha256Label = "sha256: ";
constexpr std::size_t kSha256HexDigits = 64;

// Empty text passes; the caller checks the length.
bool lowercase_hex(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The value of the line `label`...`\n` at the front of `text`, and the rest after it.
std::optional<std::string_view> take_line(std::string_view& text, std::string_view label) {
    if (text.substr(0, label.size()) != label) return std::nullopt;
    const auto end = text.find('\n', label.size());
    if (end == std::string_view::npos) return std::nullopt;
    // For "version: 1.2\n" the label has 9 characters and the newline is at 12, so the value is
    // the 3 characters "1.2". On failure `text` is left as it was.
    const std::string_view value = text.substr(label.size(), end - label.size());
    text.remove_prefix(end + 1);
    return value;
}

}  // namespace

std::string format_release_statement(const ReleaseStatement& statement) {
    return std::string(kHeader) + std::string(kVersionLabel) + statement.version + "\n" + std::string(kSha256Label) +
           statement.installer_sha256 + "\n";
}

std::optional<ReleaseStatement> parse_release_statement(std::string_view text) {
    if (text.substr(0, kHeader.size()) != kHeader) return std::nullopt;
    text.remove_prefix(kHeader.size());
    const auto version = take_line(text, kVersionLabel);
    const auto sha256 = take_line(text, kSha256Label);
    // Text left after the second line, even one more newline, makes the whole statement invalid.
    if (!version || !sha256 || !text.empty()) return std::nullopt;
    if (!is_version_text(*version) || sha256->size() != kSha256HexDigits || !lowercase_hex(*sha256))
        return std::nullopt;
    return ReleaseStatement{std::string(*version), std::string(*sha256)};
}

}  // namespace kavrel::update

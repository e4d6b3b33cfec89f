// The release statement: the small text that the release key signs instead of the installer
// itself, so that one signature ties the installer's bytes to the version it is released as.
//
//   KavrelPTZ.release (ASCII, three lines, each ended by "\n", nothing else):
//     Kavrel-PTZ release
//     version: 1.2
//     sha256: <SHA-256 of KavrelPTZ.exe, 64 lowercase hex digits>
//   KavrelPTZ.release.sig: the Ed25519 signature of those exact bytes (64 raw bytes).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::update {

inline constexpr const char* kInstallerName = "KavrelPTZ.exe";
inline constexpr const char* kStatementName = "KavrelPTZ.release";
inline constexpr const char* kStatementSignatureName = "KavrelPTZ.release.sig";
// A statement is far smaller; a longer file is not one.
inline constexpr std::size_t kMaxStatementBytes = 1024;

struct ReleaseStatement {
    std::string version;           // a version text (digits and dots)
    std::string installer_sha256;  // 64 lowercase hex digits
};

// The statement's exact text.
std::string format_release_statement(const ReleaseStatement& statement);

// The statement in `text`, or nothing unless `text` is exactly one that
// format_release_statement makes from a version text and a SHA-256.
std::optional<ReleaseStatement> parse_release_statement(std::string_view text);

}  // namespace kavrel::update

// Version numbers of the program and of the update server: a text becomes the triple
// (major, minor, patch) of whole numbers, compared from the left.
#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::update {

// The running version; the build gives the same text to CMake's project(VERSION).
inline constexpr std::string_view kRunningVersion = KAVREL_RUNNING_VERSION;

// Each number is kept as its decimal digits without leading zeros, so that numbers of
// any length compare correctly.
struct VersionNumber {
    std::array<std::string, 3> parts;
    std::strong_ordering operator<=>(const VersionNumber& other) const;
    bool operator==(const VersionNumber& other) const = default;
};

// ".0.0" is appended, the text is split at every "." and the first three pieces are read
// as decimal whole numbers (ASCII digits only); nothing when one of them is not one.
std::optional<VersionNumber> version_to_tuple(std::string_view text);

// Longest version text taken from outside.
inline constexpr std::size_t kMaxVersionTextLength = 32;

// A version text as it may come from the update server or a release: only ASCII digits and
// dots, 1 to kMaxVersionTextLength characters. Anything else (markup, words) is refused
// before it is compared or shown.
bool is_version_text(std::string_view text);

// True when `server` is a usable version text whose triple is greater than `running`'s.
bool is_newer_version(std::string_view running, std::string_view server);

}  // namespace kavrel::update

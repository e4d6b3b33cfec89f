/*
 * Pure string rules for an upload's name: one tells a missing file from an unclear refusal, and
 * the other builds the marked name used when the server's answer is unclear.
 */
#include "timelapse/ftp_name_rules.h"

#include <cstdio>
#include <string_view>

namespace kavrel::timelapse {

bool says_no_such_file(const std::string& reply) {
    std::string text;
    text.reserve(reply.size());
    // Only ASCII letters are lowered, whatever the locale, so phrases in kMissing must be
    // lowercase to match.
    for (const char c : reply) text += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!text.starts_with("550")) return false;
    static constexpr std::string_view kMissing[] = {
        "no such file",   "not found",         "does not exist", "doesn't exist",
        "cannot find",    "can't find",        "is not retrievable", "could not get file size",
        "can't check for file existence",
    };
    for (const std::string_view phrase : kMissing)
        if (text.find(phrase) != std::string::npos) return true;
    return false;
}

std::string unique_photo_name(const std::string& name, std::uint64_t utc_microseconds, std::uint32_t random) {
    char mark[40];
    // The modulo caps the time at 16 digits, so the mark is 1+16+1+8 = 26 characters and fits.
    std::snprintf(mark, sizeof mark, "-%016llu-%08x", static_cast<unsigned long long>(utc_microseconds % 10000000000000000ULL),
                  static_cast<unsigned>(random));
    constexpr std::string_view kJpg = ".jpg";
    // The match is case-sensitive and needs a stem: "x.JPG" and a bare ".jpg" get the mark at the
    // end.
    if (name.size() > kJpg.size() && name.ends_with(kJpg))
        return name.substr(0, name.size() - kJpg.size()) + mark + std::string(kJpg);
    return name + mark;
}

}  // namespace kavrel::timelapse

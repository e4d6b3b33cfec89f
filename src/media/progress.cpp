/*
 * Turns a line of ffmpeg's output into two separate figures: the percentage of the movie's length
 * reached and the number of pictures read. The first goes through find_progress_time() and
 * progress_percent(), the second through pictures_read(), which combines three counters. Both
 * parse digits with read_number(), which flags an overlong number instead of letting it wrap. A
 * line without the wanted field gives nothing rather than zero, so a caller can keep its last
 * value.
 */
#include "media/progress.h"

#include <cmath>

namespace kavrel::media {
namespace {

// Twelve digits in each of H, M and S keep the sum in seconds below 4e15, well within 64 bits.
constexpr int kMaxWholeDigits = 12;
constexpr int kMaxFractionDigits = 9;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one or more digits at `pos`; false if there is none. Too many to hold sets `huge`.
bool read_number(std::string_view text, std::size_t& pos, std::uint64_t& value, bool& huge) {
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        if (pos - start < kMaxWholeDigits)
            value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
        else
            huge = true;
        // Digits past the limit are still consumed, so the separator after them is found and the
        // time matches, marked huge.
        ++pos;
    }
    return pos > start;
}

std::optional<ProgressTime> match_at(std::string_view text, std::size_t pos) {
    ProgressTime t;
    std::uint64_t h = 0, m = 0, s = 0;
    if (!read_number(text, pos, h, t.huge) || pos >= text.size() || text[pos++] != ':') return std::nullopt;
    if (!read_number(text, pos, m, t.huge) || pos >= text.size() || text[pos++] != ':') return std::nullopt;
    if (!read_number(text, pos, s, t.huge) || pos >= text.size() || text[pos++] != '.') return std::nullopt;
    if (pos >= text.size() || !is_digit(text[pos])) return std::nullopt;
    while (pos < text.size() && is_digit(text[pos])) {
        // Digits beyond the ninth change the percentage by less than any report can show.
        if (t.fraction_digits < kMaxFractionDigits) {
            t.fraction = t.fraction * 10 + static_cast<std::uint64_t>(text[pos] - '0');
            ++t.fraction_digits;
        }
        ++pos;
    }
    t.whole_seconds = h * 3600 + m * 60 + s;
    return t;
}

}  // namespace

double ProgressTime::seconds() const {
    return static_cast<double>(whole_seconds) + static_cast<double>(fraction) / std::pow(10.0, fraction_digits);
}

std::optional<ProgressTime> find_progress_time(std::string_view line) {
    constexpr std::string_view kField = "time=";
    // A field without a valid time, such as "time=N/A", does not end the search; a later one may
    // match.
    for (std::size_t at = line.find(kField); at != std::string_view::npos; at = line.find(kField, at + 1))
        if (std::optional<ProgressTime> t = match_at(line, at + kField.size())) return t;
    return std::nullopt;
}

int progress_percent(const ProgressTime& time, int photo_count, int fps) {
    if (photo_count <= 0 || fps <= 0 || time.huge) return 100;
    // 128 bits hold the largest product: under 4e15 seconds, times 1e9, times the largest int,
    // times 100. For 1.50 s of 10 photos at 5 fps, scale is 100 and (100 + 50) * 5 * 100 / (10 *
    // 100) gives 75.
    unsigned __int128 scale = 1;
    for (int i = 0; i < time.fraction_digits; ++i) scale *= 10;
    // percent = seconds / (photo_count / fps) * 100
    const unsigned __int128 numerator =
        (static_cast<unsigned __int128>(time.whole_seconds) * scale + time.fraction) * static_cast<unsigned>(fps) * 100;
    const unsigned __int128 denominator = static_cast<unsigned __int128>(photo_count) * scale;
    const unsigned __int128 percent = numerator / denominator;
    // Capped before the cast, as the quotient may not fit an int.
    return percent >= 100 ? 100 : static_cast<int>(percent);
}

namespace {
// The number after the first `field` followed by blanks and digits.
std::optional<std::uint64_t> count_field(std::string_view line, std::string_view field) {
    for (std::size_t at = line.find(field); at != std::string_view::npos; at = line.find(field, at + 1)) {
        // "frame=" must not be the tail of another word.
        if (at > 0 && line[at - 1] != ' ') continue;
        std::size_t pos = at + field.size();
        while (pos < line.size() && line[pos] == ' ') ++pos;
        std::uint64_t count = 0;
        bool huge = false;
        if (read_number(line, pos, count, huge) && !huge) return count;
    }
    return std::nullopt;
}
}  // namespace

std::optional<std::uint64_t> pictures_read(std::string_view line) {
    const std::optional<std::uint64_t> frames = count_field(line, "frame=");
    if (!frames) return std::nullopt;
    const std::uint64_t dup = count_field(line, "dup=").value_or(0);
    const std::uint64_t drop = count_field(line, "drop=").value_or(0);
    const std::uint64_t written = *frames + drop;
    // With frame=10 dup=4 drop=1 this gives 11 - 4 = 7. The comparison keeps the unsigned
    // subtraction from wrapping when dup is the larger.
    return written > dup ? written - dup : 0;
}

std::optional<int> progress_from_line(std::string_view line, int photo_count, int fps) {
    const std::optional<ProgressTime> time = find_progress_time(line);
    if (!time) return std::nullopt;
    return progress_percent(*time, photo_count, fps);
}

}  // namespace kavrel::media

// How far a movie has come, from the "time=" field of ffmpeg's progress reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavrel::media {

// A time of the form H:M:S.F, kept exact: whole seconds and the fraction's digits.
struct ProgressTime {
    std::uint64_t whole_seconds = 0;  // H*3600 + M*60 + S
    std::uint64_t fraction = 0;       // the digits after the point, as a number
    int fraction_digits = 0;          // how many (at most 9 are kept)
    bool huge = false;                // too many digits to hold: later than any movie
    double seconds() const;
};

// The first "time=" followed by digits:digits:digits.digits in the line, or nothing.
std::optional<ProgressTime> find_progress_time(std::string_view line);

// Percent of the movie's expected length (photo_count / fps seconds) that `time` covers,
// truncated to a whole number and capped at 100. Worked in integers, so 12.00 s of 24 s is
// exactly 50 and 0.01 s of 1/60 s exactly 60, with no rounding error of binary fractions.
int progress_percent(const ProgressTime& time, int photo_count, int fps);

// How many input pictures a progress report has seen: its "frame=" count (frames written)
// less "dup=" (copies made to keep the rate) plus "drop=" (pictures left out); the last
// report of a run covers every picture ffmpeg read. Nothing when the line has no "frame=".
std::optional<std::uint64_t> pictures_read(std::string_view line);

// Both steps for one line of output; nothing when the line has no time.
std::optional<int> progress_from_line(std::string_view line, int photo_count, int fps);

}  // namespace kavrel::media

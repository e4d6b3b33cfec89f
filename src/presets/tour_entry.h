// One stop of the preset tour: a copy of the preset as it was when added, and the dwell
// after its visit.
#pragma once

#include <chrono>
#include <string>

#include "presets/preset_record.h"

namespace kavrel {

struct TourEntry {
    PresetRecord preset;
    int delay = 0;  // seconds, as typed
};

// The longest dwell the tour waits; larger ones are cut to it.
inline constexpr std::chrono::seconds kLongestDwell = std::chrono::hours(24 * 365);

// The wait after a visit: a negative dwell is no wait, a huge one the longest wait.
std::chrono::seconds dwell_for(int delay);

// The stopwatch text for `elapsed` seconds: hours, minutes, seconds, each at least two
// digits ("00:00:00"; a hundred hours or more show all their digits).
std::string format_stopwatch(double elapsed);

}  // namespace kavrel

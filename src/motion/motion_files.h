// The names of what a motion event leaves in its folder, free of widgets and clocks: the photo
// "ruch_YYYYmmdd_HHMMSS.jpg" (or "..._NN.jpg" when that second already has one: a file is never
// replaced) and the clip of the same name ending ".mkv"; and reading them back for the events list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "timelapse/timelapse_rules.h"

namespace kavrel::motion {

inline constexpr const char* kEventPrefix = "ruch_";

// "ruch_" + "%Y%m%d_%H%M%S" of the moment motion started.
std::string event_stem(const timelapse::LocalTime& t);

// The clip's name for a photo's name ("ruch_20270104_221500_02.jpg" -> "..._02.mkv").
std::string clip_name_for(const std::string& photo_name);

// One file of an event, read from its name.
struct EventFileName {
    std::string key;  // the name without its extension: the event's own name
    timelapse::LocalTime start;
    bool clip = false;  // .mkv, else .jpg
};
// Nothing for a name that is not an event's ("ruch_YYYYmmdd_HHMMSS[_NN].jpg|.mkv", date and
// time that exist).
std::optional<EventFileName> parse_event_file_name(const std::string& name);

// An event as the list shows it.
struct EventEntry {
    std::string key;
    timelapse::LocalTime start;
    std::string photo;  // file names, empty when absent
    std::string clip;
};
// The events among a folder's file names, newest first (by name: time, then number).
std::vector<EventEntry> events_from_names(const std::vector<std::string>& names);

// "2027-01-04 22:15:00".
std::string start_text(const timelapse::LocalTime& t);
// A length in seconds as "m:ss" ("0:07", "12:30"), or "h:mm:ss" from an hour on.
std::string length_text(double seconds);

}  // namespace kavrel::motion

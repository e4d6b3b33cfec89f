// The camera's clock, from a GetSystemDateAndTime reply. Cheap cameras lose
// their time at every reboot and then reject digests whose Created time is "in
// the future", so requests are signed with our clock plus the measured offset.
#pragma once

#include <chrono>
#include <optional>

#include <pugixml.hpp>

namespace kavrel::onvif {

struct ClockReading {
    enum class Source { Utc, Local, Ours };
    Source source = Source::Ours;
    // camera time minus our time, whole seconds (the reply has no finer grain).
    std::chrono::seconds offset{0};
};

// The reply's UTCDateTime; failing that its LocalDateTime (some cameras keep only
// that, or label local time as UTC anyway); failing that our own clock.
// our_now: our time when the reply arrived.
ClockReading read_camera_clock(pugi::xml_node reply, std::chrono::system_clock::time_point our_now);

// A tt:DateTime element (Time, Date) as an instant; nullopt if incomplete, invalid or
// outside the years 1900..2200 (a camera with garbage in its clock).
std::optional<std::chrono::system_clock::time_point> read_date_time(pugi::xml_node date_time);

}  // namespace kavrel::onvif

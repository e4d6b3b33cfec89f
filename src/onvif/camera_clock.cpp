#include "onvif/camera_clock.h"

#include <charconv>
#include <string>

#include "onvif/xml_read.h"

namespace kavrel::onvif {
namespace {

std::optional<int> int_child(pugi::xml_node parent, const char* local) {
    const auto text = child_text(parent, local);
    if (!text) return std::nullopt;
    int value = 0;
    const auto result = std::from_chars(text->data(), text->data() + text->size(), value);
    if (result.ec != std::errc() || result.ptr != text->data() + text->size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> read_date_time(pugi::xml_node date_time) {
    using namespace std::chrono;
    const pugi::xml_node date = child(date_time, "Date");
    const pugi::xml_node time = child(date_time, "Time");
    const auto y = int_child(date, "Year"), mo = int_child(date, "Month"), d = int_child(date, "Day");
    const auto h = int_child(time, "Hour"), mi = int_child(time, "Minute"), s = int_child(time, "Second");
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    // A clock that lost its time says 1970 or 2000; years like 0 or 9999 are garbage, and would
    // not fit the nanosecond clock arithmetic either (about 1678..2262).
    if (*y < 1900 || *y > 2200) return std::nullopt;
    if (*mo < 1 || *mo > 12 || *h < 0 || *h > 23 || *mi < 0 || *mi > 59 || *s < 0 || *s > 60) return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d > 0 ? *d : 0)}};
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s};
}

ClockReading read_camera_clock(pugi::xml_node reply, std::chrono::system_clock::time_point our_now) {
    using namespace std::chrono;
    const pugi::xml_node system = child(reply, "SystemDateAndTime");
    ClockReading reading;
    std::optional<system_clock::time_point> camera = read_date_time(child(system, "UTCDateTime"));
    if (camera) {
        reading.source = ClockReading::Source::Utc;
    } else if ((camera = read_date_time(child(system, "LocalDateTime")))) {
        reading.source = ClockReading::Source::Local;
    }
    // The reply truncates to whole seconds: the camera's time lies half a second
    // later on average, so equal clocks give an offset of 0, not -1.
    if (camera) reading.offset = round<seconds>(*camera + milliseconds{500} - our_now);
    return reading;
}

}  // namespace kavrel::onvif

/*
 * Builds and reads the file names of motion events and formats their times and lengths for the
 * events list. A name is read strictly by position, prefix first, then digits, then extension, and
 * its parts become numbers only after the digit checks have passed. The key left after cutting the
 * extension ties a photo and a clip together as one event.
 */
#include "motion/motion_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace kavrel::motion {
namespace {

bool digits(const std::string& s, std::size_t from, std::size_t count) {
    if (from + count > s.size()) return false;
    // `from + count` was checked against the size above, so the index stays inside the string; a
    // name cut short gives false here.
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

int number(const std::string& s, std::size_t from, std::size_t count) { return std::stoi(s.substr(from, count)); }

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int year, int month) {
    // The month indexes this table directly, so it must be 1..12. February has 29 days in 2028 but
    // 28 in 2100.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

}  // namespace

std::string event_stem(const timelapse::LocalTime& t) { return kEventPrefix + timelapse::photo_stem(t); }

std::string clip_name_for(const std::string& photo_name) {
    const std::size_t dot = photo_name.rfind('.');
    return (dot == std::string::npos ? photo_name : photo_name.substr(0, dot)) + ".mkv";
}

std::optional<EventFileName> parse_event_file_name(const std::string& name) {
    // ruch_YYYYmmdd_HHMMSS[_NN].ext
    const std::string prefix = kEventPrefix;
    if (name.rfind(prefix, 0) != 0) return std::nullopt;
    const std::size_t p = prefix.size();
    // The length test stands before `name[p + 8]`, and `number` below relies on these digit
    // checks, since std::stoi throws on text without a number.
    if (!digits(name, p, 8) || name.size() < p + 15 || name[p + 8] != '_' || !digits(name, p + 9, 6))
        return std::nullopt;
    std::size_t end = p + 15;
    if (end < name.size() && name[end] == '_') {
        // "_00" is refused. For "ruch_20270104_221500_02.jpg" p is 5 and `end` goes from 20 to 23,
        // which leaves ".jpg".
        if (!digits(name, end + 1, 2) || number(name, end + 1, 2) == 0) return std::nullopt;
        end += 3;
    }
    const std::string ext = name.substr(end);
    if (ext != ".jpg" && ext != ".mkv") return std::nullopt;
    timelapse::LocalTime t;
    t.year = number(name, p, 4);
    t.month = number(name, p + 4, 2);
    t.day = number(name, p + 6, 2);
    t.hour = number(name, p + 9, 2);
    t.minute = number(name, p + 11, 2);
    t.second = number(name, p + 13, 2);
    // The month is tested before `days_in` uses it as an index. Second 60 passes, as a leap
    // second.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 60)
        return std::nullopt;
    return EventFileName{name.substr(0, end), t, ext == ".mkv"};
}

std::vector<EventEntry> events_from_names(const std::vector<std::string>& names) {
    std::map<std::string, EventEntry> by_key;
    for (const std::string& name : names) {
        const auto parsed = parse_event_file_name(name);
        if (!parsed) continue;
        EventEntry& e = by_key[parsed->key];
        e.key = parsed->key;
        e.start = parsed->start;
        (parsed->clip ? e.clip : e.photo) = name;
    }
    std::vector<EventEntry> events;
    // Fixed-width dates make text order the same as time order, so walking the map backwards gives
    // the newest first, and "_02" before the unnumbered name of that second.
    for (auto it = by_key.rbegin(); it != by_key.rend(); ++it) events.push_back(it->second);
    return events;
}

std::string start_text(const timelapse::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string length_text(double seconds) {
    // Rounding comes before the split, so 59.6 gives "1:00" and never "0:60"; negative, NaN and
    // infinite lengths give "0:00".
    const long total = seconds > 0 && std::isfinite(seconds) ? std::lround(seconds) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace kavrel::motion

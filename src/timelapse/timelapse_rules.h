// The timelapse's fixed rules, free of widgets and clocks: the interval text, the hour
// list, the input checks, the schedule and the photo's file name.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavrel::timelapse {

// Digits with at most one "." among them, and at least one digit: "60", "1.5", ".5", "5.".
bool interval_passes(const std::string& text);
// The interval in seconds, or nothing when the text fails the test.
std::optional<double> parse_interval(const std::string& text);

// "00:00", "00:30", ... "23:30".
const std::vector<std::string>& hour_list();

// A time of day from the hour list ("%H:%M"), as minutes after midnight.
std::optional<int> parse_hour(const std::string& text);

// What the four input checks look at, in their order.
struct Inputs {
    std::string save_path;
    bool any_day_ticked = false;
    bool start_hour_chosen = false;
    bool end_hour_chosen = false;
    std::string interval;
};
// The error text of the first failing check, or nothing when all pass.
std::optional<std::string> first_failing_check(const Inputs& inputs);

// One moment of the local wall clock, as the capture loop reads it.
struct LocalTime {
    int year = 1970, month = 1, day = 1;  // month 1..12
    int hour = 0, minute = 0, second = 0;
    long nanosecond = 0;
    int weekday = 4;  // 0 = Sunday
};
LocalTime local_now();

// The clock's English three-letter weekday: "Mon" ... "Sun".
std::string weekday_abbreviation(const LocalTime& t);

// The days, hours and save option the capture loop reads at each pass.
struct Schedule {
    std::set<std::string> ticked_days;  // day names ("Pon" ...)
    std::string start_hour;             // "" or one of the hour list
    std::string end_hour;
    std::string save_option = "local";  // "local", "ftp", "disk_ftp"
};

// Whether a pass at `now` is due: the day of the moment ticked, and the time of day inside
// the window, both ends included (00:00-00:00 is all day; start later than end wraps past
// midnight). The bounds have no seconds, so the end is met only at its very instant.
bool is_time_to_run(const Schedule& schedule, const std::map<std::string, std::string>& day_mapping,
                    const LocalTime& now);

// A photo's name before its ".jpg": the local time as "%Y%m%d_%H%M%S".
std::string photo_stem(const LocalTime& t);
// folder + "/" + "%Y%m%d_%H%M%S" + ".jpg": the first name a photo of that moment tries.
std::string photo_path(const std::string& folder, const LocalTime& t);

// The names a photo of one stem may take, in order: "<stem>.jpg" (number 0), then
// "<stem>_01.jpg" ... "<stem>_99.jpg". Byte order of the names is their order of numbers, so
// the folder's name order stays time order within a second.
constexpr int kMaxPhotoNumber = 99;
std::string numbered_photo_name(const std::string& stem, int number);
// The name after `name` in that order ("x.jpg" -> "x_01.jpg", "x_07.jpg" -> "x_08.jpg"), or
// nothing after "_99" or for a name that does not end in ".jpg".
std::optional<std::string> next_photo_name(const std::string& name);

// The part of a path after its last "/" or "\".
std::string base_name(const std::string& path);

}  // namespace kavrel::timelapse

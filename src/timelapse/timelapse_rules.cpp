/*
 * Turns the page's texts into numbers, decides from them whether a moment falls inside the chosen
 * schedule, and builds the names of the photos taken at that moment. The moment is read once by
 * local_now and then handed on as a value, so the other functions depend on their arguments alone.
 * Times of day are compared as distances from midnight. A text that cannot be read gives an empty
 * optional, which the schedule test takes as "not due".
 */
#include "timelapse/timelapse_rules.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kavrel::timelapse {

bool interval_passes(const std::string& text) {
    if (text.empty()) return false;
    std::string rest = text;
    // Just the first point is taken out, so a second one is left for the digit test to refuse:
    // "1.2.3" becomes "12.3" and fails. A lone "." leaves nothing and fails on the next line.
    if (const auto dot = rest.find('.'); dot != std::string::npos) rest.erase(dot, 1);
    if (rest.empty()) return false;
    for (const char c : rest)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<double> parse_interval(const std::string& text) {
    if (!interval_passes(text)) return std::nullopt;
    // Digits and one point only, so the C locale's reading is exact enough and cannot fail.
    double seconds = 0;
    // Then the weight of the next digit: "2.25" adds 2, 2 * 0.1 and 5 * 0.01. "0" passes the test
    // too and gives 0.
    double scale = 0;  // 0 before the point
    for (const char c : text) {
        if (c == '.') {
            scale = 0.1;
            continue;
        }
        const int digit = c - '0';
        if (scale == 0) {
            seconds = seconds * 10 + digit;
        } else {
            seconds += digit * scale;
            scale /= 10;
        }
    }
    return seconds;
}

const std::vector<std::string>& hour_list() {
    static const std::vector<std::string> hours = [] {
        std::vector<std::string> v;
        char buf[8];
        for (int h = 0; h < 24; ++h)
            for (int m : {0, 30}) {
                std::snprintf(buf, sizeof buf, "%02d:%02d", h, m);
                v.emplace_back(buf);
            }
        return v;
    }();
    return hours;
}

std::optional<int> parse_hour(const std::string& text) {
    // The size is tested before any character is indexed; the empty text of a combo box without a
    // choice ends here.
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    for (int i : {0, 1, 3, 4})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const int h = (text[0] - '0') * 10 + (text[1] - '0');
    const int m = (text[3] - '0') * 10 + (text[4] - '0');
    if (h > 23 || m > 59) return std::nullopt;
    // "07:30" gives 7 * 60 + 30 = 450. Minutes off the half hour are accepted as well.
    return h * 60 + m;
}

std::optional<std::string> first_failing_check(const Inputs& inputs) {
    if (inputs.save_path.empty()) return std::string("Proszę wybrać ścieżkę zapisu.");
    if (!inputs.any_day_ticked) return std::string("Proszę wybrać przynajmniej jeden dzień tygodnia.");
    if (!inputs.start_hour_chosen || !inputs.end_hour_chosen)
        return std::string("Proszę wybrać czas startu i zakończenia.");
    // This looks at the form of the text and not at its size, so "0" passes.
    if (!interval_passes(inputs.interval)) return std::string("Proszę podać poprawną wartość interwału.");
    return std::nullopt;
}

LocalTime local_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // to_time_t may round; take the fraction from the truncated second.
    const auto since_second = now - std::chrono::system_clock::from_time_t(seconds);
    std::tm tm{};
    // The reentrant form fills the caller's own tm, so threads do not share a static buffer.
    localtime_r(&seconds, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    const long ns = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_second).count());
    // A second that was rounded up would make the difference negative; 0 keeps the field in range.
    t.nanosecond = ns < 0 ? 0 : ns;
    t.weekday = tm.tm_wday;
    return t;
}

std::string weekday_abbreviation(const LocalTime& t) {
    // Fixed English names: the clock's locale must not change which day is meant.
    static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // The double remainder keeps the index within 0..6 even for a negative weekday: -1 gives 6,
    // "Sat".
    return names[((t.weekday % 7) + 7) % 7];
}

bool is_time_to_run(const Schedule& schedule, const std::map<std::string, std::string>& day_mapping,
                    const LocalTime& now) {
    const auto day = day_mapping.find(weekday_abbreviation(now));
    // The day tested is that of `now`, not the one on which the window opened: with 22:00-06:00,
    // 02:00 on Tuesday needs Tuesday ticked.
    if (day == day_mapping.end() || !schedule.ticked_days.count(day->second)) return false;
    const std::optional<int> start = parse_hour(schedule.start_hour);
    const std::optional<int> end = parse_hour(schedule.end_hour);
    if (!start || !end) return false;
    if (*start == 0 && *end == 0) return true;

    // Compare in nanoseconds after midnight: the bounds sit on whole minutes.
    using ll = long long;
    constexpr ll kMinute = 60LL * 1000000000LL;
    const ll t = ((ll)now.hour * 3600 + now.minute * 60 + now.second) * 1000000000LL + now.nanosecond;
    const ll s = *start * kMinute;
    const ll e = *end * kMinute;
    // With 08:00-17:00, 17:00:00 sharp passes and one nanosecond later does not. Equal bounds
    // other than midnight leave a single instant.
    if (s <= e) return s <= t && t <= e;
    // With 22:00-06:00, 23:00 passes the first test, 05:00 the second, and 12:00 neither.
    return t >= s || t <= e;
}

std::string photo_stem(const LocalTime& t) {
    char stem[40];
    std::snprintf(stem, sizeof stem, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return stem;
}

std::string photo_path(const std::string& folder, const LocalTime& t) {
    return folder + "/" + numbered_photo_name(photo_stem(t), 0);
}

std::string numbered_photo_name(const std::string& stem, int number) {
    if (number <= 0) return stem + ".jpg";
    char suffix[8];
    // The remainder holds the suffix to two digits, which next_photo_name relies on to recognise
    // it.
    std::snprintf(suffix, sizeof suffix, "_%02d", number % 100);
    return stem + suffix + ".jpg";
}

std::optional<std::string> next_photo_name(const std::string& name) {
    constexpr std::string_view kJpg = ".jpg";
    if (name.size() <= kJpg.size() || name.compare(name.size() - kJpg.size(), kJpg.size(), kJpg) != 0)
        return std::nullopt;
    const std::string bare = name.substr(0, name.size() - kJpg.size());
    // A name ending in "_NN" (two digits) is numbered; a time stamp's "_HHMMSS" is not.
    const std::size_t n = bare.size();
    const auto digit = [&](std::size_t i) { return bare[i] >= '0' && bare[i] <= '9'; };
    if (n >= 3 && bare[n - 3] == '_' && digit(n - 2) && digit(n - 1)) {
        const int number = (bare[n - 2] - '0') * 10 + (bare[n - 1] - '0');
        // "_00" is outside the series, so "x_00.jpg" counts as a bare stem and is followed by
        // "x_00_01.jpg".
        if (number >= 1) {
            if (number >= kMaxPhotoNumber) return std::nullopt;
            return numbered_photo_name(bare.substr(0, n - 3), number + 1);
        }
    }
    return numbered_photo_name(bare, 1);
}

std::string base_name(const std::string& path) {
    const auto separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace kavrel::timelapse

/*
 * Pins down the rules the timelapse works by: which interval and hour texts are read, which input
 * error is reported first, when a schedule is due, and how photos are named locally and on an FTP
 * server. Values go straight into the rule functions and the results are compared, so no test here
 * needs a window, a connection or a file. Moments come from at(), which builds them inside one
 * fixed week; only the last test reads the clock. Larger sets of cases are tables, with the input
 * or a label printed on a mismatch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "timelapse/ftp_name_rules.h"
#include "timelapse/timelapse_rules.h"

namespace {

using namespace kavrel::timelapse;

// Joins the English abbreviations of weekday_abbreviation() to the Polish labels held in
// Schedule::ticked_days. The schedule cases depend on both spellings matching exactly: a Monday is
// due when "Pon" is ticked.
const std::map<std::string, std::string> kDayMapping = {{"Mon", "Pon"}, {"Tue", "Wt"}, {"Wed", "Śr"},
                                                        {"Thu", "Czw"}, {"Fri", "Pi"},  {"Sat", "So"},
                                                        {"Sun", "Niedz"}};

TEST(TimelapseInterval, DigitsWithAtMostOnePoint) {
    // An empty optional marks a text that must be refused. A bare point has no digit, a comma is
    // no decimal point, and signs, spaces and exponents are out. The last entry is a non-ASCII
    // digit, so a digit here means 0 to 9 only.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"60", 60.0}, {"0", 0.0},   {"1.5", 1.5},   {".5", 0.5},   {"5.", 5.0},     {"0.25", 0.25},
        {"", {}},     {"1,5", {}},  {"-1", {}},     {" 60", {}},   {"60 ", {}},     {"1.2.3", {}},
        {"1e3", {}},  {".", {}},    {"+1", {}},     {"١", {}},
    };
    for (const auto& [text, expected] : cases) {
        // The yes/no check and the parser must agree on each text, or an interval could pass the
        // input check and then fail to be read.
        EXPECT_EQ(interval_passes(text), expected.has_value()) << '"' << text << '"';
        const std::optional<double> read = parse_interval(text);
        // Stops the test on a disagreement, so *expected below is read only when it holds a value.
        ASSERT_EQ(read.has_value(), expected.has_value()) << text;
        if (read) {
            EXPECT_DOUBLE_EQ(*read, *expected) << text;
        }
    }
}

TEST(TimelapseHours, FortyEightHalfHoursAscending) {
    const std::vector<std::string>& hours = hour_list();
    ASSERT_EQ(hours.size(), 48u);
    EXPECT_EQ(hours.front(), "00:00");
    EXPECT_EQ(hours[1], "00:30");
    EXPECT_EQ(hours[2], "01:00");
    EXPECT_EQ(hours.back(), "23:30");
    // parse_hour gives minutes since midnight, so entry i is i * 30: "01:00" at index 2 is 60 and
    // "23:30" at index 47 is 1410.
    for (std::size_t i = 0; i < hours.size(); ++i) EXPECT_EQ(parse_hour(hours[i]), static_cast<int>(i) * 30);
    EXPECT_EQ(parse_hour(""), std::nullopt);
    // Midnight is written only as "00:00"; a window reaching the end of the day cannot use
    // "24:00".
    EXPECT_EQ(parse_hour("24:00"), std::nullopt);
}

TEST(TimelapseInputChecks, FirstFailingCheckInOrder) {
    const Inputs good{"/photos", true, true, true, "60"};
    EXPECT_EQ(first_failing_check(good), std::nullopt);

    // Starts with each input wrong and mends them one at a time. Each mend must uncover the next
    // message, which proves the order of the checks and that only the first failure is reported.
    Inputs all_bad{"", false, false, false, "x"};
    EXPECT_EQ(first_failing_check(all_bad), "Proszę wybrać ścieżkę zapisu.");
    all_bad.save_path = "does/not/need/to/exist";
    EXPECT_EQ(first_failing_check(all_bad), "Proszę wybrać przynajmniej jeden dzień tygodnia.");
    all_bad.any_day_ticked = true;
    EXPECT_EQ(first_failing_check(all_bad), "Proszę wybrać czas startu i zakończenia.");
    all_bad.start_hour_chosen = true;  // one hour alone is not enough
    EXPECT_EQ(first_failing_check(all_bad), "Proszę wybrać czas startu i zakończenia.");
    all_bad.end_hour_chosen = true;
    EXPECT_EQ(first_failing_check(all_bad), "Proszę podać poprawną wartość interwału.");
    all_bad.interval = ".5";
    EXPECT_EQ(first_failing_check(all_bad), std::nullopt);
}

// 2026-12-14 is a Monday.
LocalTime at(int weekday, int h, int m, int s, long ns = 0) {
    LocalTime t;
    t.year = 2026;
    t.month = 12;
    // Keeps date and weekday in step for weekdays 0 to 6: Sunday (0) is the 13th, Monday (1) the
    // 14th, Saturday (6) the 19th.
    t.day = 13 + weekday;
    t.weekday = weekday;
    t.hour = h;
    t.minute = m;
    t.second = s;
    t.nanosecond = ns;
    return t;
}

TEST(TimelapseSchedule, DaysAndWindow) {
    constexpr int kSun = 0, kMon = 1, kTue = 2;
    struct Case {
        const char* what;
        std::set<std::string> days;
        const char* start;
        const char* end;
        LocalTime now;
        bool due;
    };
    const std::set<std::string> monday = {"Pon"};
    // Both bounds belong to the window, and the end holds for a single instant: 16:00:00 exactly
    // is due, one nanosecond later is not. Equal bounds mean the whole day only for "00:00";
    // "08:00" to "08:00" is that one instant. A start later than the end wraps round midnight, but
    // the tick is looked up for the current day. With Monday ticked and 22:00 to 06:00, Monday
    // 02:00 is due and Tuesday 02:00 is not.
    const Case cases[] = {
        {"all day, start of day", monday, "00:00", "00:00", at(kMon, 0, 0, 0), true},
        {"all day, last instant", monday, "00:00", "00:00", at(kMon, 23, 59, 59, 999999999), true},
        {"all day, day not ticked", monday, "00:00", "00:00", at(kTue, 12, 0, 0), false},
        {"no day ticked", {}, "00:00", "00:00", at(kMon, 12, 0, 0), false},
        {"Sunday maps to Niedz", {"Niedz"}, "00:00", "00:00", at(kSun, 12, 0, 0), true},
        {"window start included", monday, "08:00", "16:00", at(kMon, 8, 0, 0), true},
        {"just before start", monday, "08:00", "16:00", at(kMon, 7, 59, 59, 999999999), false},
        {"exactly the end", monday, "08:00", "16:00", at(kMon, 16, 0, 0), true},
        {"a millisecond after the end", monday, "08:00", "16:00", at(kMon, 16, 0, 0, 1000000), false},
        {"a nanosecond after the end", monday, "08:00", "16:00", at(kMon, 16, 0, 0, 1), false},
        {"a second after the end", monday, "08:00", "16:00", at(kMon, 16, 0, 1), false},
        {"wrapping, after start", monday, "22:00", "06:00", at(kMon, 22, 0, 0), true},
        {"wrapping, before midnight", monday, "22:00", "06:00", at(kMon, 23, 59, 59), true},
        {"wrapping, after midnight", monday, "22:00", "06:00", at(kMon, 2, 0, 0), true},
        {"wrapping, end", monday, "22:00", "06:00", at(kMon, 6, 0, 0), true},
        {"wrapping, after end", monday, "22:00", "06:00", at(kMon, 6, 0, 0, 500000000), false},
        {"wrapping, midday", monday, "22:00", "06:00", at(kMon, 12, 0, 0), false},
        {"wrapping, next day's early hours need that day", monday, "22:00", "06:00", at(kTue, 2, 0, 0), false},
        {"equal bounds, the instant", monday, "08:00", "08:00", at(kMon, 8, 0, 0), true},
        {"equal bounds, just after", monday, "08:00", "08:00", at(kMon, 8, 0, 0, 1000), false},
        {"half hours", monday, "08:30", "09:30", at(kMon, 8, 29, 59), false},
    };
    for (const Case& c : cases) {
        Schedule schedule;
        schedule.ticked_days = c.days;
        schedule.start_hour = c.start;
        schedule.end_hour = c.end;
        EXPECT_EQ(is_time_to_run(schedule, kDayMapping, c.now), c.due) << c.what;
    }
}

TEST(TimelapseSchedule, WeekdayAbbreviationsAreEnglish) {
    const char* expected[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int d = 0; d < 7; ++d) EXPECT_EQ(weekday_abbreviation(at(d, 0, 0, 0)), expected[d]);
}

TEST(TimelapsePhotoPath, FolderSlashTimestampJpg) {
    LocalTime t = at(1, 7, 5, 9);
    // Single-digit month and day show the zero padding. The weekday stays as at() set it, which
    // does not matter because the name holds no weekday.
    t.month = 3;
    t.day = 4;
    EXPECT_EQ(photo_path("/data/photos", t), "/data/photos/20260304_070509.jpg");
    // Always a forward slash, whatever the folder ends with.
    EXPECT_EQ(photo_path("/data/photos/", t), "/data/photos//20260304_070509.jpg");
    EXPECT_EQ(photo_path("C:\\zdjecia", t), "C:\\zdjecia/20260304_070509.jpg");
    t.hour = 23;
    t.minute = 59;
    t.second = 59;
    t.nanosecond = 999999999;  // fractions are cut, not rounded
    EXPECT_EQ(photo_path("f", t), "f/20260304_235959.jpg");
}

// Photos of one second share a stem; the numbered names after it keep byte order equal to
// the order they were taken in.
TEST(TimelapsePhotoPath, NumberedNamesFollowTheStemInOrder) {
    LocalTime t = at(1, 7, 5, 9);
    t.month = 3;
    t.day = 4;
    const std::string stem = photo_stem(t);
    EXPECT_EQ(stem, "20260304_070509");
    // Number 0 stands for the plain name without a suffix; numbered names begin at _01.
    EXPECT_EQ(numbered_photo_name(stem, 0), "20260304_070509.jpg");
    EXPECT_EQ(numbered_photo_name(stem, 1), "20260304_070509_01.jpg");
    EXPECT_EQ(numbered_photo_name(stem, 99), "20260304_070509_99.jpg");
    std::vector<std::string> names;
    // Byte order works because '.' sorts before '_', which puts the plain name ahead of _01, and
    // because two padded digits put _09 ahead of _10.
    for (int n = 0; n <= kMaxPhotoNumber; ++n) names.push_back(numbered_photo_name(stem, n));
    names.push_back(numbered_photo_name(photo_stem(at(1, 7, 5, 10)), 0));  // the next second
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    // Only a two-digit suffix from 01 up counts as a number to raise. The six digits of the time
    // do not, and neither does _00, so "a_00.jpg" gains a suffix of its own. After _99, or without
    // .jpg, there is no next name.
    const std::pair<std::string, std::optional<std::string>> next[] = {
        {"20260304_070509.jpg", "20260304_070509_01.jpg"},
        {"20260304_070509_01.jpg", "20260304_070509_02.jpg"},
        {"20260304_070509_09.jpg", "20260304_070509_10.jpg"},
        {"20260304_070509_98.jpg", "20260304_070509_99.jpg"},
        {"20260304_070509_99.jpg", std::nullopt},
        {"Brama_20260304_070509.jpg", "Brama_20260304_070509_01.jpg"},
        {"a_00.jpg", "a_00_01.jpg"},
        {"plik.txt", std::nullopt},
    };
    for (const auto& [name, expected] : next) EXPECT_EQ(next_photo_name(name), expected) << name;
}

TEST(TimelapsePhotoPath, BaseNameAfterLastSlashOrBackslash) {
    EXPECT_EQ(base_name("/a/b/20260304_070509.jpg"), "20260304_070509.jpg");
    EXPECT_EQ(base_name("C:\\x\\y.jpg"), "y.jpg");
    // With mixed separators the last one of either kind decides.
    EXPECT_EQ(base_name("C:\\x/y\\z.jpg"), "z.jpg");
    EXPECT_EQ(base_name("plain.jpg"), "plain.jpg");
}

// Real servers' answers to SIZE: only a missing file lets a name count as free.
TEST(FtpNameRules, OnlyANoSuchFileAnswerSaysTheNameIsFree) {
    // The code and the wording must both fit: a 550 that speaks of rights or modes is not free,
    // nor is a 450 with the right words. Taking a refusal for a missing file could send a photo
    // over one already held under that name.
    const std::pair<const char*, bool> cases[] = {
        {"550 /kamera1/20261214_120000.jpg is not retrievable.", true},  // pyftpdlib
        {"550 Could not get file size.", true},                          // vsftpd
        {"550 Can't check for file existence", true},                    // pure-ftpd
        {"550 20261214_120000.jpg: No such file or directory", true},    // ProFTPD
        {"550 File not found", true},                                    // FileZilla Server
        {"550 The system cannot find the file specified. ", true},       // IIS
        {"550 Not enough privileges.", false},                           // pyftpdlib, no "l" right
        {"550 Permission denied.", false},                               // vsftpd cmds_allowed
        {"550 Access is denied. ", false},
        {"550 SIZE not allowed in ASCII mode.", false},
        {"550 Requested action not taken.", false},
        {"450 No such file right now", false},  // not a 550
        {"", false},
    };
    for (const auto& [reply, free] : cases) EXPECT_EQ(says_no_such_file(reply), free) << reply;
}

TEST(FtpNameRules, AUniqueNameKeepsTheStemTheJpgAndTheOrderSent) {
    // The second argument is padded to 16 decimal digits and the third to 8 lowercase hex digits.
    // The fixed widths let byte order follow the numbers, so 7 becomes 0000000000000007.
    EXPECT_EQ(unique_photo_name("20261025_023000.jpg", 1761355800123456, 0x0f3a9c2e),
              "20261025_023000-1761355800123456-0f3a9c2e.jpg");
    EXPECT_EQ(unique_photo_name("20261025_023000_01.jpg", 7, 0xffffffff), "20261025_023000_01-0000000000000007-ffffffff.jpg");
    // A name without .jpg gets the two parts at its end and no extension is added.
    EXPECT_EQ(unique_photo_name("plik", 1, 1), "plik-0000000000000001-00000001");
    // Later is after, whatever the random part; a second's numbered photos stay in their order.
    const std::vector<std::string> names = {
        unique_photo_name("20261025_023000.jpg", 1761355800123456, 0xffffffff),
        unique_photo_name("20261025_023000.jpg", 1761355800123457, 0),
        unique_photo_name("20261025_023000_01.jpg", 1761355800000000, 0),
        unique_photo_name("20261025_023001.jpg", 1761355700000000, 0),
    };
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(TimelapseClock, LocalNowIsAPlausibleMoment) {
    // The real clock has no fixed answer, so only ranges are checked. The nanoseconds must stay
    // below one whole second, as the seconds have a field of their own.
    const LocalTime t = local_now();
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.weekday, 0);
    EXPECT_LE(t.weekday, 6);
    EXPECT_GE(t.nanosecond, 0);
    EXPECT_LT(t.nanosecond, 1000000000);
}

}  // namespace

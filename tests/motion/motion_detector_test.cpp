// The motion rules on made-up thumbnails: what starts an event and when, and what cameras do by
// themselves that must not (noise, burnt-in counters and clocks, light, our own moves); zones,
// the file names of events and reading them back.
#include "motion/motion_detector.h"
#include "motion/motion_files.h"
#include "motion/move_hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavrel::motion {
namespace {

constexpr double kFps = 25.0;

struct Rect {
    int x, y, w, h;
};

// A scene of gradients with the camera's noise (+-3), fixed per seed.
class SceneMaker {
public:
    Thumbnail picture(int frame) {
        Thumbnail t(static_cast<std::size_t>(kThumbWidth) * kThumbHeight);
        for (int y = 0; y < kThumbHeight; ++y)
            for (int x = 0; x < kThumbWidth; ++x) {
                const int base = 40 + x + y * 2 + ((x / 8 + y / 6) % 2) * 30;
                t[static_cast<std::size_t>(y * kThumbWidth + x)] = static_cast<std::uint8_t>(base + noise(frame, x, y));
            }
        return t;
    }

private:
    static int noise(int frame, int x, int y) {
        std::uint32_t h = static_cast<std::uint32_t>(frame) * 73856093u ^ static_cast<std::uint32_t>(x) * 19349663u ^
                          static_cast<std::uint32_t>(y) * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995;
        h ^= h >> 15;
        return static_cast<int>(h % 7) - 3;
    }
};

void paint(Thumbnail& t, const Rect& r, std::uint8_t value) {
    for (int y = std::max(0, r.y); y < std::min(kThumbHeight, r.y + r.h); ++y)
        for (int x = std::max(0, r.x); x < std::min(kThumbWidth, r.x + r.w); ++x)
            t[static_cast<std::size_t>(y * kThumbWidth + x)] = value;
}

// What happens in front of the camera in frame `frame` (at frame / kFps seconds).
using Happening = std::function<void(Thumbnail&, int frame)>;

// An intruder 6x12 pixels crossing x 0..64 along row 20, from `from` for `seconds`.
Happening intruder(double from, double seconds, int row = 20, int height = 12, int width = 6) {
    return [=](Thumbnail& t, int frame) {
        const double s = frame / kFps - from;
        if (s < 0 || s >= seconds) return;
        paint(t, {static_cast<int>(s / seconds * (kThumbWidth - width)), row, width, height}, 10);
    };
}

Happening lighting(double from, int offset) {
    return [=](Thumbnail& t, int frame) {
        if (frame / kFps < from) return;
        for (auto& p : t) p = static_cast<std::uint8_t>(std::clamp(int(p) + offset, 0, 255));
    };
}

// Text as cameras burn it in (about 30 pixels tall at 1080p: one thumbnail row): a frame
// counter's digits, and a clock whose seconds change once a second and its tens every ten.
Happening burnt_in_text() {
    return [](Thumbnail& t, int frame) {
        for (int digit = 0; digit < 6; ++digit)
            paint(t, {digit, 0, 1, 1}, static_cast<std::uint8_t>(20 + 40 * ((frame >> digit) % 6)));
        const int second = static_cast<int>(frame / kFps);
        paint(t, {60, 35, 2, 1}, static_cast<std::uint8_t>(20 + 20 * (second % 10)));
        paint(t, {58, 35, 2, 1}, static_cast<std::uint8_t>(20 + 40 * (second / 10 % 6)));
    };
}

// Digits that step to a new value and stay: a large burnt-in date changing at midnight.
Happening step_change(double at) {
    return [=](Thumbnail& t, int frame) {
        if (frame >= static_cast<int>(at * kFps)) paint(t, {20, 0, 24, 2}, 250);
    };
}

// One frame in which a fifth of the picture is damaged (a lost packet until the next key frame).
Happening glitch(double at) {
    return [=](Thumbnail& t, int frame) {
        if (frame == static_cast<int>(at * kFps)) paint(t, {0, 10, 64, 7}, 0);
    };
}

struct Outcome {
    std::vector<double> starts;  // event_start of each started event
    std::vector<double> started_at;
    std::vector<double> ended_at;
};

Outcome run(double seconds, const std::vector<Happening>& happenings, const ZoneMask& zones = ZoneMask::all(),
        std::function<bool(double)> held = {}, MotionRules rules = {}) {
    MotionDetector detector(rules, zones);
    SceneMaker scene;
    Outcome r;
    for (int f = 0; f < static_cast<int>(seconds * kFps); ++f) {
        const double now = f / kFps;
        Thumbnail t = scene.picture(f);
        for (const Happening& h : happenings) h(t, f);
        const auto step = detector.feed(t, now, held && held(now));
        if (step.started) {
            r.starts.push_back(step.event_start);
            r.started_at.push_back(now);
        }
        if (step.ended) r.ended_at.push_back(now);
    }
    return r;
}

struct QuietCase {
    const char* name;
    std::vector<Happening> happenings;
    std::function<bool(double)> held;
    ZoneMask zones = ZoneMask::all();
};

class NoEvent : public ::testing::TestWithParam<QuietCase> {};

TEST_P(NoEvent, FromWhatTheCameraDoesByItself) {
    const Outcome r = run(60.0, GetParam().happenings, GetParam().zones, GetParam().held);
    EXPECT_TRUE(r.starts.empty()) << GetParam().name << ": an event at " << r.starts.front();
}

ZoneMask upper_half() {
    ZoneMask z = ZoneMask::none();
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < kZoneColumns; ++c) z.set(c, row, true);
    return z;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoEvent,
    ::testing::Values(QuietCase{"at rest, noise only", {}, {}},
                      QuietCase{"burnt-in counter and clock", {burnt_in_text()}, {}},
                      QuietCase{"lighting jump darker", {lighting(10, -70)}, {}},
                      QuietCase{"lighting jump brighter, with text", {lighting(10, 60), burnt_in_text()}, {}},
                      QuietCase{"one damaged frame", {glitch(12)}, {}},
                      QuietCase{"burnt-in text stepping to new digits", {step_change(12), step_change(40)}, {}},
                      QuietCase{"intruder during our own move and until settled", {intruder(10, 3)},
                                [](double now) { return now >= 9.5 && now < 13.5; }},
                      QuietCase{"intruder outside every zone (lower half)", {intruder(10, 3, 22)}, {}, upper_half()},
                      QuietCase{"intruder below the minimum area", {intruder(10, 3, 20, 2, 2)}, {}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(MotionEvent, StartsSoonAfterTheIntruderAndEndsAfterTheQuietTime) {
    const Outcome r = run(20.0, {intruder(5, 3), burnt_in_text()});
    ASSERT_EQ(r.starts.size(), 1u);
    EXPECT_NEAR(r.starts[0], 5.0, 0.05);      // its first moving frame
    EXPECT_GE(r.started_at[0], 5.0 + MotionRules{}.min_duration - 0.05);
    EXPECT_LE(r.started_at[0], 5.5);          // told within half a second
    ASSERT_EQ(r.ended_at.size(), 1u);
    EXPECT_NEAR(r.ended_at[0], 8.0 + MotionRules{}.quiet_time, 0.1);
}

TEST(MotionEvent, CountsInItsZoneAndAfterAMoveHasSettled) {
    // The same intruder in the armed upper half counts; after the move's hold ends it counts again.
    EXPECT_EQ(run(20.0, {intruder(5, 3, 4)}, upper_half()).starts.size(), 1u);
    const Outcome after_move = run(30.0, {intruder(15, 3)}, ZoneMask::all(), [](double now) { return now < 10; });
    ASSERT_EQ(after_move.starts.size(), 1u);
    EXPECT_NEAR(after_move.starts[0], 15.0, 0.05);
}

TEST(MotionEvent, AnEventAfterALightingJumpStillCounts) {
    const Outcome r = run(30.0, {lighting(5, -70), intruder(15, 3)});
    ASSERT_EQ(r.starts.size(), 1u);
    EXPECT_NEAR(r.starts[0], 15.0, 0.05);
}

TEST(MotionEvent, SensitivitySetsTheThreshold) {
    EXPECT_DOUBLE_EQ(difference_threshold(100), 8.0);
    EXPECT_DOUBLE_EQ(difference_threshold(1), 60.0);
    EXPECT_DOUBLE_EQ(difference_threshold(500), 8.0);
    EXPECT_GT(difference_threshold(20), difference_threshold(80));
    // A faint intruder (20 levels off its background) counts only when sensitive.
    auto faint = [](Thumbnail& t, int frame) {
        const double s = frame / kFps - 5;
        if (s < 0 || s >= 3) return;
        const int x0 = static_cast<int>(s / 3 * 58);
        for (int y = 20; y < 32; ++y)
            for (int x = x0; x < x0 + 6; ++x) t[static_cast<std::size_t>(y * kThumbWidth + x)] += 20;
    };
    MotionRules dull, keen;
    dull.sensitivity = 20;
    keen.sensitivity = 95;
    EXPECT_TRUE(run(15.0, {faint}, ZoneMask::all(), {}, dull).starts.empty());
    EXPECT_EQ(run(15.0, {faint}, ZoneMask::all(), {}, keen).starts.size(), 1u);
}

TEST(ZoneMask, TextFormRoundTripsAndRefusesOthers) {
    ZoneMask z = ZoneMask::none();
    z.set(0, 0, true);
    z.set(15, 8, true);
    z.toggle(3, 2);
    z.set(16, 0, true);  // outside: ignored
    EXPECT_EQ(z.armed_count(), 3);
    const std::string text = z.to_text();
    ASSERT_EQ(text.size(), static_cast<std::size_t>(kZoneCells));
    EXPECT_EQ(text.front(), '1');
    EXPECT_EQ(text.back(), '1');
    EXPECT_EQ(ZoneMask::from_text(text), z);
    EXPECT_EQ(ZoneMask::from_text(ZoneMask::all().to_text()), ZoneMask::all());
    EXPECT_FALSE(ZoneMask::from_text(text.substr(1)));
    EXPECT_FALSE(ZoneMask::from_text(std::string(kZoneCells, '2')));
}

struct NameCase {
    std::string name;
    bool event;
    std::string key;
    bool clip;
};

class EventFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EventFileNames, AreReadBack) {
    const auto parsed = parse_event_file_name(GetParam().name);
    ASSERT_EQ(parsed.has_value(), GetParam().event) << GetParam().name;
    if (!parsed) return;
    EXPECT_EQ(parsed->key, GetParam().key);
    EXPECT_EQ(parsed->clip, GetParam().clip);
}

INSTANTIATE_TEST_SUITE_P(Names, EventFileNames,
                         ::testing::Values(NameCase{"ruch_20270104_221500.jpg", true, "ruch_20270104_221500", false},
                                           NameCase{"ruch_20270104_221500.mkv", true, "ruch_20270104_221500", true},
                                           NameCase{"ruch_20270104_221500_07.mkv", true, "ruch_20270104_221500_07", true},
                                           NameCase{"ruch_20240229_000000.jpg", true, "ruch_20240229_000000", false},
                                           NameCase{"ruch_20230229_000000.jpg", false, "", false},
                                           NameCase{"ruch_20270104_241500.jpg", false, "", false},
                                           NameCase{"ruch_20270104_221500_00.jpg", false, "", false},
                                           NameCase{"ruch_20270104_221500.png", false, "", false},
                                           NameCase{"ruch_20270104_2215.jpg", false, "", false},
                                           NameCase{"20270104_221500.jpg", false, "", false},
                                           NameCase{"ruch_20270104_221500.jpg.part", false, "", false}));

TEST(EventList, PairsPhotoAndClipNewestFirst) {
    const auto events = events_from_names({"ruch_20270104_221500.jpg", "notes.txt", "ruch_20270104_221500.mkv",
                                           "ruch_20270104_221500_01.jpg", "ruch_20270103_080000.mkv",
                                           "20270104_221500.jpg"});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].key, "ruch_20270104_221500_01");
    EXPECT_EQ(events[0].clip, "");
    EXPECT_EQ(events[1].photo, "ruch_20270104_221500.jpg");
    EXPECT_EQ(events[1].clip, "ruch_20270104_221500.mkv");
    EXPECT_EQ(events[2].photo, "");
    EXPECT_EQ(start_text(events[2].start), "2027-01-03 08:00:00");
    EXPECT_EQ(clip_name_for("ruch_20270104_221500_02.jpg"), "ruch_20270104_221500_02.mkv");
    timelapse::LocalTime t;
    t.year = 2027, t.month = 1, t.day = 4, t.hour = 9, t.minute = 5, t.second = 3;
    EXPECT_EQ(event_stem(t), "ruch_20270104_090503");
    EXPECT_EQ(length_text(7.4), "0:07");
    EXPECT_EQ(length_text(750), "12:30");
    EXPECT_EQ(length_text(3725), "1:02:05");
    EXPECT_EQ(length_text(-1), "0:00");
}

}  // namespace
}  // namespace kavrel::motion

namespace kavrel::motion {
namespace {

// Our own moves: held while a ContinuousMove runs and after each move request until the
// picture has settled (the settle detector's rules), not for moves long before watching began.
TEST(MoveHold, HoldsDuringAndAfterOurMovesUntilThePictureSettles) {
    SceneMaker scene;
    MoveHold hold;
    double now = 100.0;
    const auto frame = [&](int f, int shift) {
        Thumbnail t = scene.picture(f);
        if (shift) std::rotate(t.begin(), t.begin() + shift, t.end());
        return t;
    };
    // A move sent a minute before watching: nothing held.
    EXPECT_FALSE(hold.held(frame(0, 0), now, false, 3, now - 60));
    // A ContinuousMove runs: held however still the picture.
    int f = 1;
    for (; f < 50; ++f) {
        EXPECT_TRUE(hold.held(frame(f, 0), now += 0.04, true, 4, 100.04)) << f;
    }
    // Its Stop: held while the picture still moves, then until it has been still a few frames.
    const double stop = now;
    int still = 0;
    bool released = false;
    for (int k = 0; k < 60 && !released; ++k, ++f) {
        const bool moving = k < 10;
        released = !hold.held(frame(f, moving ? (k + 1) * 64 : 0), now += 0.04, false, 5, stop);
        if (moving) {
            EXPECT_FALSE(released) << k;
        }
        if (!moving) ++still;
    }
    EXPECT_TRUE(released);
    EXPECT_LE(still, SettleRules{}.still_frames + 1);
    // A GotoPreset to where the camera stands: the picture never moves; held for the quiet spell.
    const double sent = now;
    while (hold.held(frame(f++, 0), now += 0.04, false, 6, sent)) {
        ASSERT_LT(now - sent, 2.0);
    }
    EXPECT_GE(now - sent, SettleRules{}.already_there - 0.05);
}

}  // namespace
}  // namespace kavrel::motion

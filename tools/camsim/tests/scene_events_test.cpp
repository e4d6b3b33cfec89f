// Scripted intruders and lighting jumps: their settings, where and when they are painted, and
// which frames the send log marks.
#include "scene_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace camsim {
namespace {

using namespace std::chrono_literals;
using Clock = SceneEvents::Clock;

struct SettingCase {
    std::string key, value;
    bool accepted;
};

class SceneSetting : public ::testing::TestWithParam<SettingCase> {};

// apply() returns an error text, and an empty text means the setting was taken. The value is
// printed on failure because the generated test names carry just an index.
TEST_P(SceneSetting, IsAcceptedOrRefused) {
    SceneEvents events;
    EXPECT_EQ(events.apply(GetParam().key, GetParam().value).empty(), GetParam().accepted) << GetParam().value;
}

// An intruder is start and duration in seconds, then left, top, right and bottom as fractions of
// the picture. Lighting is a start in seconds and a change in luma. The refused values break one
// rule at a time, such as a wrong count of fields or a field that is not a number.
INSTANTIATE_TEST_SUITE_P(Values, SceneSetting,
                         ::testing::Values(SettingCase{"intruder", "1,2,0.1,0.2,0.5,0.8", true},
                                           SettingCase{"intruder", "0,0.5,0,0,1,1", true},
                                           SettingCase{"intruder", "1,2,0.5,0.2,0.1,0.8", false},  // x1 < x0
                                           SettingCase{"intruder", "1,0,0,0,1,1", false},          // no duration
                                           SettingCase{"intruder", "1,2,0,0,1.5,1", false},        // off the picture
                                           SettingCase{"intruder", "-1,2,0,0,1,1", false},
                                           SettingCase{"intruder", "1,2,0,0,1", false},
                                           SettingCase{"intruder", "1,2,0,0,1,x", false},
                                           SettingCase{"lighting", "3,-60", true},
                                           SettingCase{"lighting", "3,400", false},
                                           SettingCase{"lighting", "3", false},
                                           SettingCase{"clear", "", true},
                                           SettingCase{"thunder", "1", false}));

// A small even grey picture: after painting, any luma other than 128 was put there by the events.
// The second fill covers U and V in one go (32 * 18 * 2 = 1152 bytes), so it relies on V following
// U directly in memory.
struct Picture {
    I420Image image{64, 36};
    Picture() {
        I420View v = image.view();
        std::fill(v.y, v.y + 64 * 36, uint8_t{128});
        std::fill(v.u, v.u + 32 * 18 * 2, uint8_t{100});
    }
    uint8_t luma(int x, int y) { return image.view().y[y * 64 + x]; }
};

TEST(SceneEvents, IntruderCrossesItsAreaAtItsTimeAndIsMarked) {
    SceneEvents events;
    // The time is handed to both apply() and paint(), so the test moves through seconds of script
    // without waiting.
    const Clock::time_point t0 = Clock::now();
    // Visible from t0 + 1 s for 2 s, in the lower right quarter: columns 32 to 63 and rows 18 to
    // 35 of the 64x36 picture.
    ASSERT_EQ(events.apply("intruder", "1,2,0.5,0.5,1,1", t0), "");
    Picture before, start, middle, after;
    EXPECT_FALSE(events.paint(1, before.image.view(), t0 + 500ms));
    // The start time itself already counts as visible.
    EXPECT_TRUE(events.paint(2, start.image.view(), t0 + 1s));
    EXPECT_TRUE(events.paint(3, middle.image.view(), t0 + 2s));
    EXPECT_FALSE(events.paint(4, after.image.view(), t0 + 3s + 1ms));
    // At its start the figure stands at the area's left edge, a second later in its middle;
    // nothing is painted outside the area (upper half, left half).
    EXPECT_NE(start.luma(33, 34), 128);
    EXPECT_EQ(start.luma(60, 34), 128);
    // The figure has left the column where it stood at the start, so it moves and does not smear
    // across the area.
    EXPECT_EQ(middle.luma(33, 34), 128);
    EXPECT_NE(middle.luma(46, 34), 128);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(middle.luma(x, y), 128) << x << "," << y;
    EXPECT_EQ(before.luma(33, 34), 128);
    // Marks are kept by frame number and can be asked for after later frames were painted. They
    // agree with what paint() returned for the same frames.
    EXPECT_FALSE(events.marked(1));
    EXPECT_TRUE(events.marked(2));
    EXPECT_TRUE(events.marked(3));
    EXPECT_FALSE(events.marked(4));
}

TEST(SceneEvents, LightingJumpShiftsTheWholePictureFromItsTime) {
    SceneEvents events;
    const Clock::time_point t0 = Clock::now();
    ASSERT_EQ(events.apply("lighting", "2,-60", t0), "");
    Picture before, after;
    events.paint(1, before.image.view(), t0 + 1s);
    EXPECT_EQ(before.luma(0, 0), 128);
    // The picture changes, yet paint() returns false: a lighting jump is not an intruder, so the
    // frame is not marked.
    EXPECT_FALSE(events.paint(2, after.image.view(), t0 + 2s));
    // 128 - 60 = 68. The two opposite corners show that the shift covers the picture and not an
    // area.
    EXPECT_EQ(after.luma(0, 0), 68);
    EXPECT_EQ(after.luma(63, 35), 68);
    EXPECT_FALSE(events.marked(2));
}

TEST(SceneEvents, ConfigTextAppliesSceneLinesAllOrNone) {
    SceneEvents events;
    const Clock::time_point t0 = Clock::now();
    // The first line is good and the second is not. The paint below shows that the good one was
    // not kept either.
    EXPECT_NE(events.apply_text("scene.intruder=0,1,0,0,1,1\nscene.lighting=bad\n", false, t0), "");
    Picture untouched;
    EXPECT_FALSE(events.paint(1, untouched.image.view(), t0 + 100ms));
    // Other lines are left to the camera's own settings.
    EXPECT_EQ(events.apply_text("user=admin\nscene.intruder=0,1,0,0,1,1\n", true, t0), "");
    // With true as the second argument the text was only checked, so no intruder may appear
    // although the text was accepted.
    Picture dry;
    EXPECT_FALSE(events.paint(2, dry.image.view(), t0 + 100ms));
    EXPECT_EQ(events.apply_text("user=admin\nscene.intruder=0,1,0,0,1,1\n", false, t0), "");
    Picture painted;
    // The intruder lasts from t0 to t0 + 1 s, so 100 ms is inside its time and the return value
    // tells whether it was really applied.
    EXPECT_TRUE(events.paint(3, painted.image.view(), t0 + 100ms));
    EXPECT_EQ(events.apply_text("scene.clear=1\n", false, t0), "");
    Picture cleared;
    EXPECT_FALSE(events.paint(4, cleared.image.view(), t0 + 100ms));
}

}  // namespace
}  // namespace camsim

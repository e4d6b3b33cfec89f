// The settle detector on synthetic thumbnails: when a picture counts as settled after a move,
// when one that never moved does, when the wait gives up; the thumbnail's sampling; the
// preset name made safe for a file name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presets/settle_detector.h"

namespace {

using kavrel::SettleDetector;
using kavrel::Thumbnail;
using State = SettleDetector::State;

// A thumbnail of one grey level with a vertical bar at column `bar` (a picture that moves
// shifts the bar); `noise` changes a few cells by a little, as a camera's counter does.
Thumbnail picture(int bar, int noise = 0) {
    Thumbnail t(kavrel::kThumbWidth * kavrel::kThumbHeight, 60);
    for (int y = 0; y < kavrel::kThumbHeight; ++y)
        for (int x = bar; x < bar + 16 && x < kavrel::kThumbWidth; ++x) t[y * kavrel::kThumbWidth + x] = 220;
    for (int i = 0; i < noise; ++i) t[i * 7] = static_cast<std::uint8_t>(t[i * 7] + 100);
    return t;
}

struct Step {
    double at;  // seconds after the GotoPreset
    int bar;    // -1: no frame, only the clock
    int noise = 0;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    State expected;
    double settle_time;  // when settled or given up; ignored while waiting
};

TEST(SettleDetector, DecidesFromConsecutiveThumbnails) {
    const std::vector<Case> cases = {
        {"moves, then three still frames",
         {{0.00, 0}, {0.04, 0}, {0.08, 8}, {0.12, 16}, {0.16, 24}, {0.20, 24}, {0.24, 24}, {0.28, 24}},
         State::settled, 0.28},
        {"two still frames are not enough",
         {{0.00, 0}, {0.04, 8}, {0.08, 16}, {0.12, 16}, {0.16, 16}},
         State::waiting, 0},
        {"a pause in the move starts the count again",
         {{0.00, 0}, {0.04, 8}, {0.08, 8}, {0.12, 8}, {0.16, 20}, {0.20, 20}, {0.24, 20}, {0.28, 20}},
         State::settled, 0.28},
        {"the camera's own noise is no move: settled after a quiet second",
         {{0.00, 0}, {0.30, 0, 3}, {0.60, 0}, {0.90, 0, 5}, {1.00, 0}},
         State::settled, 1.00},
        {"the move shows late, still inside the quiet second",
         {{0.00, 0}, {0.20, 0}, {0.40, 0}, {0.60, 10}, {0.64, 20}, {0.68, 20}, {0.72, 20}, {0.76, 20}},
         State::settled, 0.76},
        {"no frames at all: settled as already there after a second",
         {{0.5, -1}, {1.0, -1}},
         State::settled, 1.0},
        {"a picture that keeps moving is given up after 8 s",
         {{0.0, 0}, {2.0, 10}, {4.0, 20}, {6.0, 30}, {7.9, 40}, {8.0, 48}},
         State::gave_up, 8.0},
        {"moved, then frames stop coming: given up after 8 s",
         {{0.0, 0}, {0.1, 20}, {5.0, -1}, {8.0, -1}},
         State::gave_up, 8.0},
    };
    for (const Case& c : cases) {
        SettleDetector detector(100.0);
        for (const Step& s : c.steps) {
            if (s.bar < 0) detector.check(100.0 + s.at);
            else detector.feed(picture(s.bar, s.noise), 100.0 + s.at);
        }
        EXPECT_EQ(detector.state(), c.expected) << c.what;
        if (c.expected != State::waiting) {
            EXPECT_NEAR(detector.settle_time(), c.settle_time, 1e-6) << c.what;
        }
    }
}

TEST(SettleDetector, KeepsItsDecisionOnceMade) {
    SettleDetector detector(0.0);
    for (double t : {0.0, 0.04, 0.08, 0.12}) detector.feed(picture(0), t);
    ASSERT_EQ(detector.check(1.0), State::settled);
    EXPECT_EQ(detector.feed(picture(30), 1.04), State::settled);
    EXPECT_NEAR(detector.settle_time(), 1.0, 1e-9);
}

TEST(SettleDetector, DifferenceIsTheMeanAbsoluteDifference) {
    Thumbnail a(kavrel::kThumbWidth * kavrel::kThumbHeight, 10), b = a;
    EXPECT_EQ(kavrel::thumbnail_difference(a, b), 0.0);
    for (std::size_t i = 0; i < b.size(); i += 2) b[i] = 30;  // half the cells by 20
    EXPECT_DOUBLE_EQ(kavrel::thumbnail_difference(a, b), 10.0);
    EXPECT_EQ(kavrel::thumbnail_difference(a, Thumbnail{}), 255.0);
}

TEST(GreyThumbnail, AveragesEachCellOfAnyPictureSize) {
    struct Size {
        int width, height, step;
    };
    for (const Size size : {Size{1920, 1080, 1}, Size{320, 180, 1}, Size{640, 360, 3}, Size{100, 50, 1}}) {
        // Left half 40, right half 200, on `step`-byte pixels (the grey byte first).
        const std::size_t stride = static_cast<std::size_t>(size.width) * size.step + 8;
        std::vector<std::uint8_t> plane(stride * size.height, 0);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) plane[y * stride + x * size.step] = x < size.width / 2 ? 40 : 200;
        const Thumbnail t = kavrel::grey_thumbnail(plane.data(), size.width, size.height, stride, size.step);
        ASSERT_EQ(t.size(), std::size_t(kavrel::kThumbWidth * kavrel::kThumbHeight)) << size.width;
        for (int y = 0; y < kavrel::kThumbHeight; ++y) {
            EXPECT_EQ(t[y * kavrel::kThumbWidth + 0], 40) << size.width;
            EXPECT_EQ(t[y * kavrel::kThumbWidth + 31], 40) << size.width;
            EXPECT_EQ(t[y * kavrel::kThumbWidth + 32], 200) << size.width;
            EXPECT_EQ(t[y * kavrel::kThumbWidth + 63], 200) << size.width;
        }
    }
    std::vector<std::uint8_t> tiny(32 * 32, 0);
    EXPECT_TRUE(kavrel::grey_thumbnail(tiny.data(), 32, 32, 32, 1).empty());
}

TEST(SafeFileStem, KeepsAReadableNameAndNothingThatLeavesTheFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"Brama", "Brama"},
        {"Wjazd północ", "Wjazd północ"},
        {"../../etc/passwd", "_._etc_passwd"},
        {"a/b\\c", "a_b_c"},
        {"..", "preset"},
        {"", "preset"},
        {"  . Gate .  ", "Gate"},
        {"line\nbreak\ttab\x7f", "line_break_tab_"},
        {"C:*?\"<>|x", "C_______x"},
        {"v1...2", "v1.2"},
        {std::string(100, 'x'), std::string(64, 'x')},
        // 63 bytes, then a two-byte letter that would be cut in half: left out whole.
        {std::string(63, 'x') + "ółw", std::string(63, 'x')},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(kavrel::safe_file_stem(name), stem) << name;
}

}  // namespace

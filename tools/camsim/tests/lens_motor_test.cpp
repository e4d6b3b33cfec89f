// The camera's optics and motors as settings make them: where an angular lens points the
// picture (wrapping round the scene), how much of the world a picture spans, and motors that
// are slower, faster or late.
#include <gtest/gtest.h>

#include <thread>

#include "lens.h"
#include "ptz_model.h"
#include "view_renderer.h"

namespace {

using namespace std::chrono_literals;
using camsim::Lens;
using camsim::ViewWindow;

struct AngularCase {
    const char* name;
    camsim::PtzPosition pos;
    ViewWindow expected;  // scene 1280x720, view 640x360, lens 60 degrees (15 at zoom 1)
};

class AngularWindowTable : public ::testing::TestWithParam<AngularCase> {};

TEST_P(AngularWindowTable, PointsWhereTheAnglesSay) {
    EXPECT_EQ(camsim::view_window(GetParam().pos, Lens{60, 0}, 1280, 720, 640, 360), GetParam().expected);
}

// 640 px across 60 degrees: a pan of 30 degrees (1/6 of a unit) moves the window by 320 px.
INSTANTIATE_TEST_SUITE_P(
    Positions, AngularWindowTable,
    ::testing::Values(AngularCase{"centre", {0, 0, 0}, {320, 180, 640, 360}},
                      AngularCase{"half_a_picture_right", {1.0 / 6, 0, 0}, {640, 180, 640, 360}},
                      AngularCase{"half_a_picture_up", {0, 1.0 / 3, 0}, {320, -140, 640, 360}},
                      AngularCase{"past_the_left_edge_wraps", {-0.5, 0, 0}, {-640, 180, 640, 360}},
                      AngularCase{"full_zoom_is_a_quarter", {0, 0, 1}, {560, 316, 160, 90}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lens, PictureSpanFollowsTheZoom) {
    const camsim::PictureSpan wide = camsim::picture_span(Lens{60, 20}, 0, 16.0 / 9);
    EXPECT_DOUBLE_EQ(wide.pan, 60.0 / 180);
    EXPECT_DOUBLE_EQ(wide.tilt, 60.0 / (16.0 / 9) / 90);
    EXPECT_DOUBLE_EQ(camsim::picture_span(Lens{60, 20}, 1, 16.0 / 9).pan, 20.0 / 180);
    // The scene's own geometry: a picture at zoom 0 spans the whole pan range.
    EXPECT_DOUBLE_EQ(camsim::picture_span(Lens{}, 0, 16.0 / 9).pan, 2.0);
}

bool wait_for(const std::function<bool()>& check) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!check() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    return check();
}

TEST(PtzMotor, AxisSpeedsScaleTheMotion) {
    camsim::PtzModel model;
    model.set_motor({.pan_speed = 2.0, .tilt_speed = 0.25, .zoom_speed = 1.0});
    model.move_by(0.5, 0.5, 0.0);  // pan needs 0.25 s, tilt 2 s: both arrive together after 2 s
    ASSERT_TRUE(wait_for([&] { return model.position().pan > 0.05; }));
    EXPECT_LT(model.position().pan, 0.5);
    ASSERT_TRUE(wait_for([&] { return !model.moving(); }));
    EXPECT_DOUBLE_EQ(model.position().pan, 0.5);
    EXPECT_DOUBLE_EQ(model.position().tilt, 0.5);
}

TEST(PtzMotor, LateMotorsStartAndStopLate) {
    camsim::PtzModel model;
    model.set_motor({.start_delay = 300ms, .stop_delay = 300ms});
    const auto asked = std::chrono::steady_clock::now();
    model.set_velocity(1.0, 0, 0);
    ASSERT_TRUE(wait_for([&] { return model.position().pan > 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms);
    const auto stopped = std::chrono::steady_clock::now();
    model.stop();
    const double at_stop = model.position().pan;
    ASSERT_TRUE(wait_for([&] { return !model.moving(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, 300ms);
    // It went on for the stop delay: at 0.5 units/s, about 0.15 more.
    EXPECT_GT(model.position().pan, at_stop + 0.1);
    const double still = model.position().pan;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(model.position().pan, still);
}

}  // namespace

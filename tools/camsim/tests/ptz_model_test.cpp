// The position model's moves to a preset: a jump without a slew speed, a journey with one that
// ends exactly at the preset, and a velocity that takes over from a journey.
#include <gtest/gtest.h>

#include <thread>

#include "ptz_model.h"

namespace {

using namespace std::chrono_literals;
using camsim::PtzModel;

bool wait_still(const PtzModel& model) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (model.moving() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    return !model.moving();
}

TEST(PtzModel, WithoutASlewAPresetIsAJump) {
    PtzModel model;
    model.move_to({0.5, -0.5, 0.25});
    EXPECT_FALSE(model.moving());
    EXPECT_EQ(model.position().pan, 0.5);
    EXPECT_EQ(model.position().tilt, -0.5);
    EXPECT_EQ(model.position().zoom, 0.25);
}

TEST(PtzModel, WithASlewThePresetIsReachedOverTimeAndExactly) {
    PtzModel model;
    model.set_slew(45);  // pan 0 -> 1 is 180 degrees: 4 s; tilt 0 -> -0.5 (45 degrees) arrives with it
    model.move_to({1.0, -0.5, 0.5});
    const camsim::PtzPosition early = model.position();
    EXPECT_TRUE(model.moving());
    EXPECT_LT(early.pan, 1.0);
    EXPECT_GT(early.tilt, -0.5);
    ASSERT_TRUE(wait_still(model));
    EXPECT_EQ(model.position().pan, 1.0);
    EXPECT_EQ(model.position().tilt, -0.5);
    EXPECT_EQ(model.position().zoom, 0.5);
}

TEST(PtzModel, AVelocityEndsAJourneyWhereItIs) {
    PtzModel model;
    model.set_slew(10);  // 18 s for the whole way
    model.move_to({1.0, 0.0, 0.0});
    std::this_thread::sleep_for(50ms);
    model.set_velocity(0, 0, 0);
    const double pan = model.position().pan;
    EXPECT_LT(pan, 1.0);
    EXPECT_FALSE(model.moving());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(model.position().pan, pan);
}

}  // namespace

// Point and steer's rules: gestures into picture points and zooms, velocities that arrive in
// time, when Stop goes out, what a move teaches, and the text kept per camera.
#include <gtest/gtest.h>

#include <cmath>

#include "steer/steer_rules.h"

namespace kavrel::steer {
namespace {

TEST(SteerGestures, PointsBoxesAndWheel) {
    const PicturePoint corner = point_on_picture(0, 0, 840, 580);
    EXPECT_DOUBLE_EQ(corner.x, -0.5);
    EXPECT_DOUBLE_EQ(corner.y, -0.5);
    const PicturePoint right = point_on_picture(630, 290, 840, 580);
    EXPECT_DOUBLE_EQ(right.x, 0.25);
    EXPECT_DOUBLE_EQ(right.y, 0.0);

    struct Case {
        PicturePoint from, to;
        std::optional<double> zoom;
        PicturePoint centre;
    };
    const Case cases[] = {
        {{0.0, 0.0}, {0.25, 0.25}, 4.0, {0.125, 0.125}},       // a quarter of the picture: 4x in
        {{0.25, 0.25}, {0.0, 0.0}, 0.25, {0.125, 0.125}},      // drawn right to left: out
        {{-0.4, -0.1}, {0.1, 0.0}, 2.0, {-0.15, -0.05}},       // the width decides: half the width
        {{0.0, 0.0}, {0.01, 0.3}, std::nullopt, {}},           // too thin: a click, not a box
        {{-0.5, -0.5}, {-0.49, -0.49}, std::nullopt, {}},
        {{0.0, 0.0}, {0.05, 0.06}, kLargestZoomStep, {0.025, 0.03}},  // capped
    };
    for (const Case& c : cases) {
        const auto box = box_zoom(c.from, c.to);
        ASSERT_EQ(box.has_value(), c.zoom.has_value());
        if (!box) continue;
        EXPECT_NEAR(box->zoom, *c.zoom, 1e-9);
        EXPECT_NEAR(box->centre.x, c.centre.x, 1e-9);
        EXPECT_NEAR(box->centre.y, c.centre.y, 1e-9);
    }
    EXPECT_DOUBLE_EQ(wheel_zoom(1), kWheelStep);
    EXPECT_DOUBLE_EQ(wheel_zoom(-2), 1 / (kWheelStep * kWheelStep));
}

TEST(SteerServo, VelocitiesArriveTogetherInTimeAndStayMeasurable) {
    CameraMotion known;
    known.pan_rate = 2.0;   // widths per second at velocity 1
    known.tilt_rate = 1.0;
    const ServoRules rules;
    struct Case {
        double x, y;
    };
    for (const Case c : {Case{0.4, 0.0}, Case{-0.3, 0.2}, Case{0.05, -0.4}, Case{0.0, 0.1}}) {
        const TurnVelocity v = turn_velocity(c.x, c.y, known, rules);
        if (c.x != 0) {
            EXPECT_EQ(std::signbit(v.pan), std::signbit(c.x));
            EXPECT_LE(std::abs(v.pan) * known.pan_rate, rules.max_rate + 1e-9);
        } else {
            EXPECT_EQ(v.pan, 0.0);
        }
        if (c.x != 0 && c.y != 0) {
            // Both axes take the same time unless an axis is held at the slowest velocity.
            const double t_pan = std::abs(c.x) / (known.pan_rate * std::abs(v.pan));
            const double t_tilt = std::abs(c.y) / (known.tilt_rate * std::abs(v.tilt));
            if (std::abs(v.pan) > rules.min_velocity && std::abs(v.tilt) > rules.min_velocity) {
                EXPECT_NEAR(t_pan, t_tilt, 1e-9);
            }
        }
    }
    // Nothing known yet: a careful first velocity on the axes that have a way to go.
    const TurnVelocity first = turn_velocity(-0.3, 0.0, CameraMotion{});
    EXPECT_DOUBLE_EQ(first.pan, -rules.first_velocity);
    EXPECT_EQ(first.tilt, 0.0);
    // A picture that moves 4x faster than planned is slowed to the move time.
    const auto slower = retimed_velocity(0.3, 2.4, 0.5, rules);
    ASSERT_TRUE(slower.has_value());
    EXPECT_NEAR(*slower, 0.3 / (4.8 * rules.move_time), 1e-9);
    EXPECT_FALSE(retimed_velocity(0.3, 0.3 / rules.move_time, 0.5, rules).has_value());
}

TEST(SteerServo, StopGoesOutWhenTheCoastCoversTheRest) {
    struct Case {
        double remaining, speed, coast;
        bool stop;
    };
    const Case cases[] = {
        {0.20, 0.5, 0.3, false},  // 0.15 would be covered: not yet
        {0.15, 0.5, 0.3, true},
        {0.10, 0.5, 0.3, true},
        {-0.01, 0.0, 0.3, true},  // overshot
        {0.30, 0.0, 0.3, false},  // not moving yet
    };
    for (const Case& c : cases) EXPECT_EQ(stop_now(c.remaining, c.speed, c.coast), c.stop) << c.remaining;
}

TEST(SteerLearning, MovesTeachRatesAndDelaysAndTheTextKeepsThem) {
    CameraMotion m;
    m = learn_from(m, {.pan_rate = 2.0, .tilt_rate = 0.0, .zoom_rate = 0.0, .start_delay = 0.4, .coast = 0.5});
    EXPECT_DOUBLE_EQ(m.pan_rate, 2.0);
    EXPECT_DOUBLE_EQ(m.tilt_rate, 0.0);  // not measured: still unknown
    EXPECT_DOUBLE_EQ(m.coast, 0.5);
    m = learn_from(m, {.pan_rate = 1.6, .tilt_rate = 0.8, .zoom_rate = 0.0, .start_delay = 0.0, .coast = 0.3});
    EXPECT_DOUBLE_EQ(m.pan_rate, 1.8);
    EXPECT_DOUBLE_EQ(m.tilt_rate, 0.8);
    EXPECT_DOUBLE_EQ(m.start_delay, 0.4);
    EXPECT_DOUBLE_EQ(m.coast, 0.4);
    EXPECT_EQ(m.moves, 2);
    // Twice as fast as known (zoomed out meanwhile): the new rate holds at once.
    EXPECT_DOUBLE_EQ(learn_rate(1.5, 3.0, 2), 3.0);
    EXPECT_DOUBLE_EQ(learn_rate(1.5, 1.8, 2), 1.65);
    EXPECT_DOUBLE_EQ(learn_rate(1.5, 0.0, 2), 1.5);
    m.pan_sign = -1;
    EXPECT_EQ(parse_motion_text(motion_text(m)), m);
    for (const char* bad : {"", "pan_rate=1", "pan_rate=x;tilt_rate=1", "garbage"})
        EXPECT_FALSE(parse_motion_text(bad).has_value()) << bad;
    std::string wrong_sign = motion_text(m);
    wrong_sign.replace(wrong_sign.find("pan_sign=-1"), 11, "pan_sign=3");
    EXPECT_FALSE(parse_motion_text(wrong_sign).has_value());
}

}  // namespace
}  // namespace kavrel::steer

namespace kavrel::steer {
namespace {

TEST(SteerServo, StopIsTimedBetweenPicturesAndSpeedIsFittedOverSeveral) {
    struct Case {
        double remaining, speed, coast, frame;
        std::optional<double> in;
    };
    const Case cases[] = {
        {0.30, 1.0, 0.25, 0.04, std::nullopt},  // 0.05 s of way beyond the coast: the next picture decides
        {0.27, 1.0, 0.25, 0.04, 0.02},          // between this picture and the next: a timer
        {0.20, 1.0, 0.25, 0.04, 0.0},           // already late: now
        {-0.01, 1.0, 0.25, 0.04, 0.0},
        {0.20, 0.0, 0.25, 0.04, std::nullopt},  // not moving yet
    };
    for (const Case& c : cases) {
        const auto in = stop_in(c.remaining, c.speed, c.coast, c.frame);
        ASSERT_EQ(in.has_value(), c.in.has_value()) << c.remaining;
        if (in) {
            EXPECT_NEAR(*in, *c.in, 1e-9);
        }
    }
    // Pictures that arrive unevenly still give the speed of the motion.
    const std::vector<double> t{0.00, 0.05, 0.07, 0.13, 0.16};
    std::vector<double> value;
    for (const double at : t) value.push_back(0.4 - 0.8 * at);
    EXPECT_NEAR(fitted_slope(t, value), -0.8, 1e-9);
    EXPECT_EQ(fitted_slope({1.0}, {2.0}), 0.0);
}

}  // namespace
}  // namespace kavrel::steer

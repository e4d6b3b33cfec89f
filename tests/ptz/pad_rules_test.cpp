/*
 * Checks how a pad press at a given speed rewrites a PTZ velocity that is kept and passed in
 * again, camera family by camera family. Each press starts from a velocity holding nonzero
 * leftovers, so a component that should have been cleared shows up as a wrong number. The
 * table-driven cases cover direction signs; the single tests cover repeated presses, velocities
 * lacking a part, and the limits of the slider and name lookups.
 */
#include <gtest/gtest.h>

#include "ptz/pad_rules.h"

namespace {

using kavrel::onvif::PtzSpeed;
using kavrel::onvif::Vector1D;
using kavrel::onvif::Vector2D;
using kavrel::ptz::apply_press;
using kavrel::ptz::Direction;

// 0.3 and 0.7 differ from every expected result, so a value left over from the template cannot
// pass for a computed one.
PtzSpeed template_with_zoom() { return {Vector2D{0.3, 0.3, "space-pt"}, Vector1D{0.7, "space-z"}}; }
PtzSpeed template_without_zoom() { return {Vector2D{0.3, 0.3, "space-pt"}, std::nullopt}; }

// x, y and zoom are the values expected after one press at speed 0.5.
struct PressCase {
    const char* family;
    Direction direction;
    double x, y, zoom;
};

class PadPress : public testing::TestWithParam<PressCase> {};

TEST_P(PadPress, SetsOnlyTheDirectionsComponent) {
    const PressCase& c = GetParam();
    PtzSpeed velocity = template_with_zoom();
    apply_press(velocity, c.family, c.direction, 0.5);
    // Stops the case here if the pair is absent, since reading an empty optional below would be
    // undefined.
    ASSERT_TRUE(velocity.pan_tilt);
    EXPECT_DOUBLE_EQ(velocity.pan_tilt->x, c.x);
    EXPECT_DOUBLE_EQ(velocity.pan_tilt->y, c.y);
    ASSERT_TRUE(velocity.zoom);
    EXPECT_DOUBLE_EQ(velocity.zoom->x, c.zoom);
    // A prepared request keeps the template's coordinate space; a fresh one gets a bare pair.
    const bool prepared = std::string(c.family) == "ICSEE/XMeye" || std::string(c.family) == "Camhi";
    EXPECT_EQ(velocity.pan_tilt->space.has_value(), prepared) << c.family;
}

// Pan is mirrored for ICSEE/XMeye: Left gives x = +0.5 there and -0.5 for the other families,
// while Up is positive wherever it is listed.
INSTANTIATE_TEST_SUITE_P(
    EveryFamilyAndDirection, PadPress,
    testing::Values(
        PressCase{"ICSEE/XMeye", Direction::Up, 0, 0.5, 0}, PressCase{"ICSEE/XMeye", Direction::Down, 0, -0.5, 0},
        PressCase{"ICSEE/XMeye", Direction::Left, 0.5, 0, 0}, PressCase{"ICSEE/XMeye", Direction::Right, -0.5, 0, 0},
        PressCase{"ICSEE/XMeye", Direction::ZoomIn, 0, 0, 0.5},
        PressCase{"ICSEE/XMeye", Direction::ZoomOut, 0, 0, -0.5},
        PressCase{"Camhi", Direction::Up, 0, 0.5, 0}, PressCase{"Camhi", Direction::Down, 0, -0.5, 0},
        PressCase{"Camhi", Direction::Left, -0.5, 0, 0}, PressCase{"Camhi", Direction::Right, 0.5, 0, 0},
        PressCase{"Camhi", Direction::ZoomIn, 0, 0, 0.5}, PressCase{"Camhi", Direction::ZoomOut, 0, 0, -0.5},
        PressCase{"Videolink", Direction::Left, -0.5, 0, 0}, PressCase{"Videolink", Direction::Right, 0.5, 0, 0},
        PressCase{"Videolink", Direction::Up, 0, 0.5, 0}, PressCase{"Videolink", Direction::ZoomIn, 0, 0, 0.5},
        PressCase{"Setoong", Direction::Left, -0.5, 0, 0}, PressCase{"Setoong", Direction::Down, 0, -0.5, 0},
        PressCase{"Setoong", Direction::ZoomOut, 0, 0, -0.5}));

TEST(PadPress, AZoomPressThenAnUpPressSendsZoomZeroAgain) {
    PtzSpeed velocity = template_with_zoom();
    apply_press(velocity, "ICSEE/XMeye", Direction::ZoomIn, 0.8);
    EXPECT_DOUBLE_EQ(velocity.zoom->x, 0.8);
    apply_press(velocity, "ICSEE/XMeye", Direction::Up, 0.8);
    // Zoom must be present and zero, not absent: the 0.8 of the earlier press would otherwise stay
    // in the reused velocity.
    EXPECT_DOUBLE_EQ(velocity.zoom->x, 0.0);
    EXPECT_DOUBLE_EQ(velocity.pan_tilt->y, 0.8);
}

TEST(PadPress, WithoutAZoomPartAZoomPressMovesNothing) {
    for (const char* family : {"ICSEE/XMeye", "Camhi", "Videolink", "Setoong"}) {
        PtzSpeed velocity = template_without_zoom();
        apply_press(velocity, family, Direction::ZoomIn, 0.5);
        EXPECT_FALSE(velocity.zoom.has_value()) << family;
        // The template's 0.3 is still cleared, so the press leaves a velocity of zero and adds no
        // zoom part.
        EXPECT_DOUBLE_EQ(velocity.pan_tilt->x, 0.0) << family;
        EXPECT_DOUBLE_EQ(velocity.pan_tilt->y, 0.0) << family;
    }
}

TEST(PadPress, PreparedTemplateWithoutPanTiltFailsButAFreshRequestGetsAPair) {
    PtzSpeed zoom_only{std::nullopt, Vector1D{0.5, std::nullopt}};
    // Camhi writes into the pair it is given, so a missing one throws; Setoong builds its own and
    // succeeds on the same object.
    EXPECT_THROW(apply_press(zoom_only, "Camhi", Direction::Up, 0.5), std::runtime_error);
    apply_press(zoom_only, "Setoong", Direction::Up, 0.5);
    ASSERT_TRUE(zoom_only.pan_tilt);
    EXPECT_DOUBLE_EQ(zoom_only.pan_tilt->y, 0.5);
}

TEST(PadPress, SpeedsStayWithinTheSliderRange) {
    EXPECT_DOUBLE_EQ(kavrel::ptz::speed_from_slider(50), 0.5);
    EXPECT_DOUBLE_EQ(kavrel::ptz::speed_from_slider(10), 0.1);
    EXPECT_DOUBLE_EQ(kavrel::ptz::speed_from_slider(100), 1.0);
    // Slider values are divided by 100 after being held to 10..100, so 0 gives 0.1 and 250 gives
    // 1.0.
    EXPECT_DOUBLE_EQ(kavrel::ptz::speed_from_slider(0), 0.1);
    EXPECT_DOUBLE_EQ(kavrel::ptz::speed_from_slider(250), 1.0);
    EXPECT_FALSE(kavrel::ptz::parse_direction("UP").has_value());
    EXPECT_FALSE(kavrel::ptz::pad_style("Wybierz Kamerę").has_value());
}

}  // namespace

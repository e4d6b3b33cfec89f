// The picture's measurement on the simulated camera's own pictures: the content's shift when
// the camera turns (its size and direction, at two zooms) and its scale when it zooms.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "lens.h"
#include "scene.h"
#include "steer/picture_motion.h"
#include "view_renderer.h"

namespace kavrel::steer {
namespace {

constexpr int kW = 640, kH = 360;

class Camera {
public:
    Camera() : scene_(camsim::Scene::for_view(kW, kH)), renderer_(scene_, kW, kH, 25) {}
    cv::Mat grey_at(camsim::PtzPosition pos, const camsim::Lens& lens) {
        camsim::I420Image image(kW, kH);
        renderer_.render(pos, lens, 1, image.view());
        const cv::Mat luma(kH, kW, CV_8UC1, image.view().y, image.view().y_stride);
        return motion_picture_from_grey(luma.clone());
    }

private:
    camsim::Scene scene_;
    camsim::ViewRenderer renderer_;
};

struct ShiftCase {
    const char* name;
    double zoom;
    double turn_pan_degrees, turn_tilt_degrees;
};

class MeasuredShift : public ::testing::TestWithParam<ShiftCase> {};

// A 60-degree lens: turning right by d degrees moves the content left by d/60 of the width
// (divided by the zoom's magnification), turning up moves it down.
TEST_P(MeasuredShift, IsTheTurnSeenOnThePicture) {
    const ShiftCase& c = GetParam();
    const camsim::Lens lens{60, 15};
    Camera camera;
    const camsim::PtzPosition from{0.1, 0.05, c.zoom};
    const camsim::PtzPosition to{from.pan + c.turn_pan_degrees / 180, from.tilt + c.turn_tilt_degrees / 90, c.zoom};
    const Shift s = measure_shift(camera.grey_at(from, lens), camera.grey_at(to, lens));
    const double across = lens.degrees_across(c.zoom);
    const double vertical = across * kH / kW;
    EXPECT_NEAR(s.x, -c.turn_pan_degrees / across, 0.004);
    EXPECT_NEAR(s.y, c.turn_tilt_degrees / vertical, 0.008);
    EXPECT_GT(s.response, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Turns, MeasuredShift,
                         ::testing::Values(ShiftCase{"right_wide", 0.0, 2.0, 0.0}, ShiftCase{"left_wide", 0.0, -3.0, 0.0},
                                           ShiftCase{"up_wide", 0.0, 0.0, 1.5}, ShiftCase{"down_left_wide", 0.0, -1.0, -1.0},
                                           ShiftCase{"right_zoomed", 0.5, 0.6, 0.0},
                                           ShiftCase{"up_right_zoomed", 0.5, 0.4, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeasuredScale, IsTheZoomSeenOnThePicture) {
    const camsim::Lens lens{60, 15};
    Camera camera;
    for (const double zoom : {0.0, 0.3}) {
        for (const double step : {0.02, -0.02}) {
            SCOPED_TRACE(std::to_string(zoom) + " " + std::to_string(step));
            const double m0 = lens.magnification(zoom), m1 = lens.magnification(zoom + step);
            const double measured = measure_log_scale(camera.grey_at({0, 0, zoom}, lens),
                                                      camera.grey_at({0, 0, zoom + step}, lens));
            EXPECT_NEAR(measured, std::log(m1 / m0), 0.012);
        }
    }
}

}  // namespace
}  // namespace kavrel::steer

// The camera picture: where the PTZ position points the window, that the window really is the
// scene there, that the strip reads back from the rendered YUV, and that frames keep changing.
#include "frame_code.h"
#include "scene.h"
#include "view_renderer.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using camsim::PtzPosition;
using camsim::ViewWindow;

constexpr int kW = 640, kH = 360, kFps = 25;

struct WindowCase {
    const char* name;
    PtzPosition pos;
    ViewWindow expected;  // scene 1280x720, view 640x360
};

class ViewWindowTable : public ::testing::TestWithParam<WindowCase> {};

// The scene is twice the view in both directions, which leaves the window 640 pixels of travel
// across and 360 down at zoom 0.
TEST_P(ViewWindowTable, PointsWhereThePositionSays) {
    EXPECT_EQ(camsim::view_window(GetParam().pos, 2 * kW, 2 * kH, kW, kH), GetParam().expected);
}

// Pan -1 to 1 maps onto the free width: 0.5 gives (0.5 + 1) / 2 * 640 = 480. Tilt runs the other
// way, with 1 at row 0. Zooming in shrinks the window and so widens its travel: at zoom 1 the
// right edge is 1280 - 160 = 1120. The centred row would be (720 - 90) / 2 = 315, which becomes
// the even 316.
INSTANTIATE_TEST_SUITE_P(
    Positions, ViewWindowTable,
    ::testing::Values(WindowCase{"centre", {0, 0, 0}, {320, 180, 640, 360}},
                      WindowCase{"left_edge", {-1, 0, 0}, {0, 180, 640, 360}},
                      WindowCase{"right_edge", {1, 0, 0}, {640, 180, 640, 360}},
                      WindowCase{"tilt_up_is_top", {0, 1, 0}, {320, 0, 640, 360}},
                      WindowCase{"tilt_down_is_bottom", {0, -1, 0}, {320, 360, 640, 360}},
                      WindowCase{"half_pan", {0.5, 0, 0}, {480, 180, 640, 360}},
                      // zoom 1: a quarter of the view's size, still centred
                      WindowCase{"full_zoom", {0, 0, 1}, {560, 316, 160, 90}},
                      WindowCase{"full_zoom_top_right", {1, 1, 1}, {1120, 0, 160, 90}},
                      WindowCase{"out_of_range_is_clamped", {-3, 7, 2}, {0, 0, 160, 90}}),
    [](const auto& info) { return std::string(info.param.name); });

// Corners and sizes must be even because I420 keeps one chroma sample for each 2x2 block of luma.
// An odd corner would shift the colours against the brightness.
TEST(ViewWindow, AlwaysInsideTheSceneWithEvenCorners) {
    for (double pan = -1.0; pan <= 1.0; pan += 0.1)
        for (double tilt = -1.0; tilt <= 1.0; tilt += 0.25)
            for (double zoom = 0.0; zoom <= 1.0; zoom += 0.15) {
                const ViewWindow w = camsim::view_window({pan, tilt, zoom}, 3840, 2160, 1920, 1080);
                SCOPED_TRACE(std::to_string(pan) + " " + std::to_string(tilt) + " " + std::to_string(zoom));
                EXPECT_GE(w.x, 0);
                EXPECT_GE(w.y, 0);
                EXPECT_LE(w.x + w.width, 3840);
                EXPECT_LE(w.y + w.height, 2160);
                // The corners were checked to be non-negative above, so their remainders cannot be
                // negative and cancel another one in the sum.
                EXPECT_EQ(w.x % 2 + w.y % 2 + w.width % 2 + w.height % 2, 0);
            }
}

// The scene is built once and shared by the tests, while each test gets its own renderer. A test
// that changes renderer settings therefore does not affect the next one.
class RenderedFrame : public ::testing::Test {
protected:
    // This runs before the first fixture object is made. renderer_ dereferences scene_ as it is
    // constructed, so the scene has to exist by then.
    static void SetUpTestSuite() { scene_ = new camsim::Scene(camsim::Scene::for_view(kW, kH)); }
    static void TearDownTestSuite() {
        delete scene_;
        scene_ = nullptr;
    }

    // Packed I420 as OpenCV lays it out: Y rows, then U, then V.
    cv::Mat render(const PtzPosition& pos, uint32_t n) {
        // Height times 3/2 makes room for the chroma: 540 rows of 640 bytes, of which 360 are Y,
        // and U and V take the space of 90 each.
        cv::Mat yuv(kH * 3 / 2, kW, CV_8UC1);
        // The planes follow one another without padding: U starts at 640 * 360 = 230400 and V a
        // quarter of that later, at 288000. The chroma strides are half the width. cvtColor needs
        // exactly this layout.
        camsim::I420View v{yuv.data, yuv.data + kW * kH, yuv.data + kW * kH + kW * kH / 4,
                           static_cast<size_t>(kW), static_cast<size_t>(kW / 2), static_cast<size_t>(kW / 2), kW, kH};
        renderer_.render(pos, n, v);
        return yuv;
    }
    static cv::Mat to_bgr(const cv::Mat& yuv) {
        cv::Mat bgr;
        cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
        return bgr;
    }
    // Luma rows between the strip and the caption/second bar.
    static cv::Mat middle_luma(const cv::Mat& yuv) { return yuv(cv::Rect(0, kH / 10, kW, kH * 7 / 10)); }

    static camsim::Scene* scene_;
    camsim::ViewRenderer renderer_{*scene_, kW, kH, kFps};
};

camsim::Scene* RenderedFrame::scene_ = nullptr;

TEST_F(RenderedFrame, AtZoomZeroIsTheSceneOneToOne) {
    for (const PtzPosition pos : {PtzPosition{0, 0, 0}, PtzPosition{-1, 1, 0}, PtzPosition{0.3, -0.7, 0}}) {
        const cv::Mat yuv = render(pos, 7);
        // The expected place comes from view_window() itself, which has its own table of tests.
        // What is checked here is that render() shows that window.
        const ViewWindow w = camsim::view_window(pos, scene_->width(), scene_->height(), kW, kH);
        const camsim::I420ConstView s = scene_->image().view();
        // This wraps the scene's luma without copying it. The const_cast is there because the
        // constructor takes a non-const pointer; the test just reads through it.
        const cv::Mat scene_luma(scene_->height(), scene_->width(), CV_8UC1, const_cast<uint8_t*>(s.y), s.y_stride);
        // Rows 36 to 287. The strip above and the caption below are painted over the scene, so
        // they could not match it.
        const cv::Rect middle(0, kH / 10, kW, kH * 7 / 10);
        // NORM_INF is the largest single difference, so 0 means that all pixels in the middle are
        // identical.
        EXPECT_EQ(cv::norm(yuv(middle), scene_luma(middle + cv::Point(w.x, w.y)), cv::NORM_INF), 0.0);
    }
}

TEST_F(RenderedFrame, ZoomedIsTheWindowMagnified) {
    const PtzPosition pos{0.2, 0.1, 1.0};
    const cv::Mat yuv = render(pos, 7);
    const ViewWindow w = camsim::view_window(pos, scene_->width(), scene_->height(), kW, kH);
    const camsim::I420ConstView s = scene_->image().view();
    const cv::Mat scene_luma(scene_->height(), scene_->width(), CV_8UC1, const_cast<uint8_t*>(s.y), s.y_stride);
    cv::Mat expected;
    cv::resize(scene_luma(cv::Rect(w.x, w.y, w.width, w.height)), expected, {kW, kH}, 0, 0, cv::INTER_NEAREST);
    // Nearest-neighbour rounding may pick the neighbouring source pixel at a few edges.
    cv::Mat diff;
    cv::absdiff(middle_luma(yuv), expected(cv::Rect(0, kH / 10, kW, kH * 7 / 10)), diff);
    // At most one pixel in twenty may differ: of 640 * 252 = 161280, fewer than 8064.
    EXPECT_LT(cv::countNonZero(diff > 0), diff.total() / 20);
    // The same direction at zoom 0 must look clearly different, by more than 5 luma steps on
    // average. Otherwise a scene with little detail could pass the check above without being
    // magnified.
    EXPECT_GT(cv::norm(middle_luma(yuv), middle_luma(render({0.2, 0.1, 0.0}, 7)), cv::NORM_L1) / diff.total(), 5.0);
}

TEST_F(RenderedFrame, PanAndTiltShowOtherPartsOfTheScene) {
    // The frame number is 1 in all pictures of this test, so a difference comes from the position
    // and not from what changes with the number.
    const cv::Mat centre = middle_luma(render({0, 0, 0}, 1)).clone();
    for (const PtzPosition pos : {PtzPosition{-1, 0, 0}, PtzPosition{1, 0, 0}, PtzPosition{0, 1, 0},
                                  PtzPosition{0, -1, 0}, PtzPosition{0.1, 0, 0}}) {
        const double mean_diff = cv::norm(middle_luma(render(pos, 1)), centre, cv::NORM_L1) / centre.total();
        EXPECT_GT(mean_diff, 5.0) << pos.pan << " " << pos.tilt;
    }
}

TEST_F(RenderedFrame, StripReadsBackFromTheColourPictureAtAnySize) {
    for (const PtzPosition pos : {PtzPosition{0, 0, 0}, PtzPosition{0.7, -0.4, 0.6}}) {
        for (uint32_t n : {0u, 1u, 4242u, 123456789u}) {
            // The number is painted in YUV but read from BGR, so the strip has to survive the
            // colour conversion as a viewer would do it.
            const cv::Mat bgr = to_bgr(render(pos, n));
            EXPECT_EQ(camsim::decode_frame_number(bgr.data, bgr.cols, bgr.rows, bgr.step, 3), n);
            cv::Mat small;
            // 320x240 also changes the shape of the picture from 16:9 to 4:3, so the strip is
            // squeezed more across than down.
            cv::resize(bgr, small, {320, 240}, 0, 0, cv::INTER_LINEAR);
            EXPECT_EQ(camsim::decode_frame_number(small.data, small.cols, small.rows, small.step, 3), n);
        }
    }
}

TEST_F(RenderedFrame, ConsecutiveFramesDifferOutsideTheStrip) {
    const PtzPosition pos{0, 0, 0};
    // The strip is left out because it differs with the number anyway, and would hide a picture
    // that stands still. The bottom of the picture stays in, unlike in middle_luma().
    const cv::Rect below_strip(0, kH / 10, kW, kH - kH / 10);
    cv::Mat previous = render(pos, 0)(below_strip).clone();
    for (uint32_t n = 1; n <= 2 * kFps; ++n) {
        const cv::Mat current = render(pos, n)(below_strip).clone();
        EXPECT_GT(cv::norm(current, previous, cv::NORM_L1), 0.0) << n;
        previous = current;
    }
}

// However a reader spaces the frames it compares (every one, or a few seconds apart), two
// frames of a restless picture differ in many of its tiles: it never looks still.
TEST(RestlessTiles, AnyTwoFramesSecondsApartDifferInManyTiles) {
    // Each bit of restless_tiles() stands for one tile, so the set bits of the XOR count the tiles
    // that differ between two frames. The search starts from the total, the largest possible
    // count, and keeps the smallest over gaps of 1 to 100 frames, up to four seconds at 25 per
    // second.
    int fewest = camsim::kRestlessColumns * camsim::kRestlessRows;
    for (uint32_t n = 0; n < 20000; ++n)
        for (uint32_t k = 1; k <= 4 * kFps; ++k)
            fewest = std::min(fewest, __builtin_popcountll(camsim::restless_tiles(n) ^ camsim::restless_tiles(n + k)));
    // The worst of the two million pairs decides, so one bad pair is enough to fail.
    EXPECT_GE(fewest, 8);
}

TEST_F(RenderedFrame, ARestlessPictureChangesItsMiddleAtEveryFrame) {
    renderer_.set_restless(true);
    const PtzPosition pos{0.3, 0, 0};
    // Later frames are compared with this fixed one and not with their predecessor, so a pattern
    // that soon came back to its start would be caught.
    const cv::Mat first = middle_luma(render(pos, 100)).clone();
    for (uint32_t n = 101; n <= 100 + 2 * kFps; ++n) {
        const cv::Mat later = middle_luma(render(pos, n));
        // Mean over the middle, in luma steps: far above the encoder's noise.
        EXPECT_GT(cv::norm(later, first, cv::NORM_L1) / first.total(), 15.0) << n;
    }
    // The strip still reads back; without it, the scene is back.
    const cv::Mat bgr = to_bgr(render(pos, 4242));
    EXPECT_EQ(camsim::decode_frame_number(bgr.data, bgr.cols, bgr.rows, bgr.step, 3), 4242u);
    renderer_.set_restless(false);
    // Frames 7 and 8 have the same middle once the tiles are off. What changes in an ordinary
    // picture therefore lies outside these rows.
    EXPECT_EQ(cv::norm(middle_luma(render(pos, 7)), middle_luma(render(pos, 8)), cv::NORM_INF), 0.0);
}

TEST(Scene, KeepsStructureWhenShrunkToTheLiveViewSize) {
    const camsim::Scene scene = camsim::Scene::for_view(1920, 1080);
    camsim::ViewRenderer renderer(scene, 1920, 1080, kFps);
    cv::Mat yuv(1080 * 3 / 2, 1920, CV_8UC1);
    // V starts after the Y plane and a quarter more for U, hence 5 / 4 of 1920 * 1080.
    camsim::I420View v{yuv.data, yuv.data + 1920 * 1080, yuv.data + 1920 * 1080 * 5 / 4, 1920, 960, 960, 1920, 1080};
    renderer.render({0, 0, 0}, 3, v);
    cv::Mat bgr, small, grey, edges;
    cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
    cv::resize(bgr, small, {840, 580}, 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    // Rows 60 to 499 of 580 leave out the strip, in the top tenth, and the bottom of the picture,
    // so the contrast and edges measured come from the scene.
    const cv::Mat middle = grey(cv::Rect(0, 60, 840, 440));
    cv::Scalar mean, stddev;
    cv::meanStdDev(middle, mean, stddev);
    EXPECT_GT(stddev[0], 25.0);  // not a flat picture
    cv::Canny(middle, edges, 50, 150);
    // At least one pixel in fifty must be an edge: more than 7392 of 840 * 440 = 369600. The
    // spread alone could be met by a smooth gradient, which has no edges.
    EXPECT_GT(cv::countNonZero(edges), static_cast<int>(middle.total() / 50));  // lines, labels, shapes
}

}  // namespace

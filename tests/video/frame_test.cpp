/*
 * Checks that a picture keeps its colours and position whichever way it enters a Frame, as BGR or
 * I420, and whichever way it is read back: full-size BGR, RGB of a chosen size, or a four-byte
 * screen buffer. Synthetic pictures go in and the outputs are compared with known colours or with
 * each other. Further tests cover the ready-scaled screen copy, the full-size picture shared
 * between copies and threads, and the refusal of wrongly shaped input.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "video/frame.h"

namespace {

using kavrel::Frame;

// A picture with distinct colours in its four quarters.
cv::Mat quarters_bgr(int width, int height) {
    cv::Mat bgr(height, width, CV_8UC3);
    bgr(cv::Rect(0, 0, width / 2, height / 2)).setTo(cv::Scalar(255, 0, 0));            // blue
    bgr(cv::Rect(width / 2, 0, width / 2, height / 2)).setTo(cv::Scalar(0, 255, 0));    // green
    bgr(cv::Rect(0, height / 2, width / 2, height / 2)).setTo(cv::Scalar(0, 0, 255));   // red
    bgr(cv::Rect(width / 2, height / 2, width / 2, height / 2)).setTo(cv::Scalar(255, 255, 255));
    return bgr;
}

// OpenCV packs the three planes into one single-channel matrix of height * 3 / 2 rows, 540 for a
// 360-line picture, so the real height is passed separately.
Frame as_i420(const cv::Mat& bgr) {
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    return Frame::from_i420(i420, bgr.cols, bgr.rows);
}

// The tolerance leaves room for rounding in the trip through YUV and in scaling, yet is far too
// small to confuse two of the quarters' colours.
void expect_near(const cv::Vec3b& got, const cv::Vec3b& want, const char* where) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 12) << where << " channel " << c;
}

TEST(Frame, EverySourceBecomesFullSizeBgrAndScreenSizeRgbWithTheSameColours) {
    // The first size already equals the full-size output; the other two have to be scaled up to
    // it.
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{640, 360}}) {
        const cv::Mat source = quarters_bgr(width, height);
        for (const Frame& frame : {Frame::from_bgr(source), as_i420(source)}) {
            const cv::Mat& bgr = frame.bgr();
            ASSERT_EQ(bgr.size(), cv::Size(1920, 1080));
            ASSERT_EQ(bgr.type(), CV_8UC3);
            expect_near(bgr.at<cv::Vec3b>(100, 100), {255, 0, 0}, "bgr top left");
            expect_near(bgr.at<cv::Vec3b>(100, 1800), {0, 255, 0}, "bgr top right");
            expect_near(bgr.at<cv::Vec3b>(1000, 100), {0, 0, 255}, "bgr bottom left");

            // The target is not 16:9 and the picture is stretched to fill it. With its proportions
            // kept it would be about 472 lines high, leaving bands of some 54 lines, and rows 50
            // and 550 below would miss the colours.
            const cv::Mat rgb = frame.display_rgb(cv::Size(840, 580));
            ASSERT_EQ(rgb.size(), cv::Size(840, 580));
            expect_near(rgb.at<cv::Vec3b>(50, 50), {0, 0, 255}, "rgb top left");
            expect_near(rgb.at<cv::Vec3b>(50, 800), {0, 255, 0}, "rgb top right");
            expect_near(rgb.at<cv::Vec3b>(550, 50), {255, 0, 0}, "rgb bottom left");
            expect_near(rgb.at<cv::Vec3b>(550, 800), {255, 255, 255}, "rgb bottom right");

            // The screen's own layout: the same picture, bytes blue, green, red, 255.
            cv::Mat rgb32(580, 840, CV_8UC4, cv::Scalar::all(7));
            frame.display_into_rgb32(rgb32);
            cv::Mat as_rgb;
            cv::cvtColor(rgb32, as_rgb, cv::COLOR_BGRA2RGB);
            // The two outputs may differ by one level from rounding.
            EXPECT_LE(cv::norm(as_rgb, rgb, cv::NORM_INF), 1.0);
            std::vector<cv::Mat> channels;
            cv::split(rgb32, channels);
            // The buffer started out filled with 7, so a fourth byte left unwritten would show up
            // here.
            EXPECT_EQ(cv::countNonZero(channels[3] != 255), 0);
        }
    }
}

TEST(Frame, AScreenCopyMadeWhereThePictureWasDecodedShowsTheSamePixels) {
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}, std::pair{640, 360}}) {
        cv::Mat i420(height * 3 / 2, width, CV_8UC1);
        // Noise makes nearly every pixel differ from its neighbours, so another scaling filter or
        // a slight shift would not go unnoticed.
        cv::randu(i420, 0, 256);
        // U starts after the luma and V a quarter of the luma size later: for 640 x 360 at bytes
        // 230400 and 288000. The planes only point into i420, which must outlive them.
        const Frame::I420Planes planes{i420.data, i420.data + width * height, i420.data + width * height * 5 / 4,
                                       width, width / 2, width / 2};
        const Frame plain = Frame::from_i420(i420, width, height);
        Frame with_copy = Frame::from_i420(i420, width, height);
        with_copy.set_screen_copy(Frame::scale_for_screen(planes, width, height, cv::Size(840, 580)));

        cv::Mat want(580, 840, CV_8UC4), got(580, 840, CV_8UC4, cv::Scalar::all(7));
        plain.display_into_rgb32(want);
        with_copy.display_into_rgb32(got);
        EXPECT_EQ(cv::norm(want, got, cv::NORM_INF), 0.0) << width << "x" << height;
        EXPECT_EQ(cv::norm(plain.display_rgb({840, 580}), with_copy.display_rgb({840, 580}), cv::NORM_INF), 0.0);
        // A screen of another size is drawn from the picture itself.
        EXPECT_EQ(cv::norm(plain.display_rgb({420, 290}), with_copy.display_rgb({420, 290}), cv::NORM_INF), 0.0);

        // Shown at its own size (full screen on a monitor of the picture's size): every pixel
        // converted as it is, none scaled. Video-range values, which no converter clips.
        cv::Mat video_range(height * 3 / 2, width, CV_8UC1);
        cv::randu(video_range, 40, 200);
        const Frame::I420Planes video_planes{video_range.data, video_range.data + width * height,
                                             video_range.data + width * height * 5 / 4, width, width / 2, width / 2};
        Frame own_size = Frame::from_i420(video_range, width, height);
        own_size.set_screen_copy(Frame::scale_for_screen(video_planes, width, height, cv::Size(840, 580)));
        cv::Mat unscaled(height, width, CV_8UC4, cv::Scalar::all(7));
        own_size.display_into_rgb32(unscaled);
        cv::Mat bgr;
        cv::cvtColor(video_range, bgr, cv::COLOR_YUV2BGR_I420);
        cv::Mat unscaled_bgr;
        cv::cvtColor(unscaled, unscaled_bgr, cv::COLOR_BGRA2BGR);
        // libyuv and OpenCV round the colour conversion a little differently.
        EXPECT_LE(cv::norm(unscaled_bgr, bgr, cv::NORM_INF), 3.0) << width << "x" << height;
    }
    // The planes are null, so the unsupported target width has to be refused before any pixel is
    // read.
    const Frame::I420Planes none{};
    EXPECT_THROW(Frame::scale_for_screen(none, 64, 36, cv::Size(841, 580)), std::invalid_argument);
}

TEST(Frame, TheFullSizePictureIsMadeOnceAndSharedByCopiesAndThreads) {
    const Frame frame = as_i420(quarters_bgr(640, 360));
    std::vector<const uchar*> seen(4);
    std::vector<std::thread> threads;
    // Each thread owns a copy of the frame, made before the thread starts, and writes its own
    // element of seen, so the test needs no lock. The full-size picture has not been asked for
    // yet, so the threads may race to make it.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i, copy = frame] { seen[i] = copy.bgr().data; });
    for (auto& t : threads) t.join();
    // Equal addresses, not just equal pixels, prove that all copies share one picture.
    for (const uchar* data : seen) EXPECT_EQ(data, frame.bgr().data);
    EXPECT_TRUE(Frame().empty());
    EXPECT_TRUE(Frame().bgr().empty());
}

TEST(Frame, RefusesAScreenBufferOfAnotherShapeRatherThanDrawingElsewhere) {
    const Frame frame = Frame::from_bgr(quarters_bgr(64, 36));
    // The size is right and only the channel count is wrong, three instead of four.
    cv::Mat three_channels(580, 840, CV_8UC3);
    EXPECT_THROW(frame.display_into_rgb32(three_channels), std::logic_error);
}

TEST(Frame, RejectsI420OfTheWrongShape) {
    EXPECT_THROW(Frame::from_i420(cv::Mat(540, 640, CV_8UC1), 640, 361), std::invalid_argument);
    EXPECT_THROW(Frame::from_i420(cv::Mat(500, 640, CV_8UC1), 640, 360), std::invalid_argument);
}

}  // namespace

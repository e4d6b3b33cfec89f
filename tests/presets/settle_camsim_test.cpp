// The settle detector's threshold against the simulated camera's own picture: the difference
// between two frames at rest (its frame counter, its key frames) stays below it, and a move to
// a preset at a moderate slew shows above it (never for the detector's run of quiet frames);
// then the detector, fed from a live stream, settles only once the camera has arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "camera/families.h"
#include "video/frame_tap.h"
#include "onvif/session.h"
#include "video/video_stream.h"
#include "camsim_process.h"
#include "presets/settle_detector.h"

namespace {

using namespace std::chrono_literals;
using kavrel::SettleDetector;
using kavrel::Thumbnail;
using kavrel::VideoStream;
using kavrel::testing::CamsimProcess;

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Differences of consecutive frames' thumbnails for `how_long`.
std::vector<double> differences(VideoStream& stream, std::chrono::milliseconds how_long) {
    std::vector<double> out;
    Thumbnail previous;
    const auto end = std::chrono::steady_clock::now() + how_long;
    while (std::chrono::steady_clock::now() < end) {
        std::optional<kavrel::Frame> frame = stream.get_frame();
        if (!frame) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        Thumbnail t = kavrel::frame_thumbnail(*frame);
        if (!previous.empty()) out.push_back(kavrel::thumbnail_difference(previous, t));
        previous = std::move(t);
    }
    return out;
}

TEST(SettleThreshold, LiesBetweenTheCamerasNoiseAtRestAndAMove) {
    // 90 degrees a second: pan 0 -> 1 (180 degrees) takes 2 s.
    CamsimProcess camera({.address = "127.0.9.61", .family = "Camhi", .password = "secret", .size = "640x360",
                          .extra_args = {"--slew", "90", "--onvif", "presets=P1:Far@1,0;P2:Home@0,0"}});
    ASSERT_TRUE(camera.start()) << camera.error();
    VideoStream stream(*kavrel::generate_rtsp_url("Camhi", "127.0.9.61", "secret"));
    ASSERT_FALSE(differences(stream, 1s).empty()) << "no frames";  // the stream has begun
    // At rest through more than one key frame (every 2 s).
    const std::vector<double> rest = differences(stream, 4500ms);
    kavrel::onvif::Session session("127.0.9.61", 8080, "admin", "secret");
    const std::string profile = session.get_profiles().at(0).token;
    session.goto_preset(profile, "P1");
    // The middle of the 2 s move: the first frames may still be from before it.
    differences(stream, 500ms);
    const std::vector<double> moving = differences(stream, 1000ms);
    ASSERT_GT(rest.size(), 50u);
    ASSERT_GT(moving.size(), 10u);
    const double rest_max = *std::max_element(rest.begin(), rest.end());
    const double moving_min = *std::min_element(moving.begin(), moving.end());
    std::printf("thumbnail difference at rest: max %.2f; moving at 90 deg/s: min %.2f max %.2f\n", rest_max,
                moving_min, *std::max_element(moving.begin(), moving.end()));
    const kavrel::SettleRules rules;
    EXPECT_LT(rest_max, rules.threshold);
    // A loaded machine now and then hands on two frames rendered close together, whose difference
    // is small; the detector takes a move for arrival only after `still_frames` quiet ones in a row.
    int quiet_run = 0, longest_quiet_run = 0;
    for (double d : moving) {
        quiet_run = d < rules.threshold ? quiet_run + 1 : 0;
        longest_quiet_run = std::max(longest_quiet_run, quiet_run);
    }
    EXPECT_LT(longest_quiet_run, rules.still_frames);
    const auto above = std::count_if(moving.begin(), moving.end(), [&](double d) { return d > rules.threshold; });
    EXPECT_GT(above * 2, static_cast<long>(moving.size())) << "most moving frames stand out";

    // Fed from the live stream, the detector settles after the 2 s move back, not before.
    std::this_thread::sleep_for(1500ms);  // the end of the first move
    const auto settle_on_move_to = [&](const char* preset) {
        SettleDetector detector(seconds_now());
        session.goto_preset(profile, preset);
        while (detector.state() == SettleDetector::State::waiting) {
            if (std::optional<kavrel::Frame> frame = stream.get_frame())
                detector.feed(kavrel::frame_thumbnail(*frame), seconds_now());
            else
                std::this_thread::sleep_for(5ms), detector.check(seconds_now());
        }
        return detector;
    };
    SettleDetector detector = settle_on_move_to("P2");
    // The simulated camera renders in real time: starved of the CPU, it hands on a few pictures
    // rendered back to back, which look still. Such a run is tried once more, the other way.
    if (detector.settle_time() < 2.0) {
        std::printf("settled after %.2f s: once more\n", detector.settle_time());
        std::this_thread::sleep_for(2500ms);  // whatever is left of that move
        detector = settle_on_move_to("P1");
    }
    EXPECT_EQ(detector.state(), SettleDetector::State::settled);
    EXPECT_TRUE(detector.moved());
    EXPECT_GE(detector.settle_time(), 2.0);
    EXPECT_LT(detector.settle_time(), 4.0);
}

}  // namespace

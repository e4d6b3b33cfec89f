/*
 * Checks that a handoff keeps just the newest frame and that taking it leaves nothing behind,
 * first in one thread, then with a producer racing the consumer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "video/frame_handoff.h"

namespace {

kavrel::Frame frame_with(int value) {
    return kavrel::Frame::from_bgr(cv::Mat(4, 4, CV_8UC3, cv::Scalar(value, value, value)));
}
int value_of(const kavrel::Frame& frame) { return frame.bgr().at<cv::Vec3b>(0, 0)[0]; }

TEST(FrameHandoff, TakeReturnsTheNewestSinceThePreviousTakeThenNothing) {
    kavrel::FrameHandoff handoff;
    EXPECT_FALSE(handoff.take().has_value());
    handoff.put(frame_with(1));
    handoff.put(frame_with(2));
    handoff.put(frame_with(3));
    auto taken = handoff.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(value_of(*taken), 3);
    EXPECT_FALSE(handoff.take().has_value());
    handoff.put(frame_with(4));
    EXPECT_EQ(value_of(*handoff.take()), 4);
}

TEST(FrameHandoff, OneProducerOneConsumerSeeOnlyIncreasingFrames) {
    kavrel::FrameHandoff handoff;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        // The value falls only where i is a multiple of 250: 249 gives 250, then 250 gives 1. That
        // happens 80 times up to 20000.
        for (int i = 1; i <= 20000; ++i) handoff.put(frame_with(i % 250 + 1));
        done = true;
    });
    int last = 0, wraps = 0, takes = 0;
    // If the producer finishes first, its last frame is still waiting, so one more take succeeds.
    while (!done || takes == 0) {
        if (auto f = handoff.take()) {
            const int v = value_of(*f);
            if (v < last) ++wraps;  // the value wraps every 250 frames
            last = v;
            ++takes;
        }
    }
    producer.join();
    EXPECT_GT(takes, 0);
    EXPECT_LE(wraps, 20000 / 250);
}

}  // namespace

// What the picture area waits for, over a run of looks: connects, pictures, silences, disconnects.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "display/picture_wait.h"

namespace {

using kavrel::PictureWait;
using kavrel::PictureWaitWatch;
using namespace std::chrono_literals;

enum class Act { Look, Connect, StopShort, Disconnect };

struct Step {
    Act act;
    int at_ms;
    std::uint64_t pictures;  // shown so far, all streams together
    bool has_picture;
    PictureWait expected;  // for Look
};

TEST(PictureWaitWatch, FollowsConnectsPicturesSilencesAndDisconnects) {
    constexpr auto W = PictureWait::None;
    constexpr auto N = PictureWait::NotConnected;
    constexpr auto C = PictureWait::Connecting;
    constexpr auto R = PictureWait::Reconnecting;
    const Step steps[] = {
        {Act::Look, 0, 0, false, N},  // first start
        {Act::Connect, 100, 0, false, W},
        {Act::Look, 100, 0, false, C},
        {Act::Look, 9000, 0, false, C},  // however long the first picture takes
        {Act::Look, 9100, 1, true, W},
        {Act::Look, 9300, 7, true, W},
        // The count last moved at 9300: 2 s later still the picture, a moment after that the notice.
        {Act::Look, 11300, 7, true, W},
        {Act::Look, 11301, 7, true, R},
        {Act::Look, 15000, 7, true, R},
        {Act::Look, 15100, 8, true, W},  // back on its own
        {Act::Look, 17101, 8, true, R},
        {Act::Disconnect, 17200, 8, true, W},
        {Act::Look, 17200, 8, true, W},  // the last picture stays
        {Act::Look, 30000, 8, true, W},
        // A new connect covers the kept picture until its own first picture.
        {Act::Connect, 30100, 8, true, W},
        {Act::Look, 30100, 8, true, C},
        {Act::Look, 40000, 8, true, C},
        {Act::Disconnect, 40100, 8, true, W},
        {Act::Look, 40100, 8, true, W},
        // A connect that stops short (half connected) asks for a connect, over the kept picture
        // too and however long it lasts; its disconnect brings the kept picture back.
        {Act::Connect, 41000, 8, true, W},
        {Act::Look, 41000, 8, true, C},
        {Act::StopShort, 45000, 8, true, W},
        {Act::Look, 45000, 8, true, N},
        {Act::Look, 60000, 8, true, N},
        {Act::Disconnect, 60100, 8, true, W},
        {Act::Look, 60100, 8, true, W},
        // The next connect waits as any does.
        {Act::Connect, 61000, 8, true, W},
        {Act::StopShort, 62000, 8, true, W},
        {Act::Connect, 63000, 8, true, W},
        {Act::Look, 63000, 8, true, C},
        {Act::Look, 63100, 9, true, W},
    };
    PictureWaitWatch watch;
    const auto start = PictureWaitWatch::Clock::time_point{} + 1h;
    for (const Step& s : steps) {
        const auto now = start + std::chrono::milliseconds(s.at_ms);
        switch (s.act) {
        case Act::Connect: watch.connected(s.pictures, now); break;
        case Act::StopShort: watch.stopped_short(); break;
        case Act::Disconnect: watch.disconnected(); break;
        case Act::Look: EXPECT_EQ(watch.check(s.pictures, s.has_picture, now), s.expected) << "at " << s.at_ms; break;
        }
    }
}

TEST(PictureWaitWatch, WithoutAnyPictureADisconnectAsksForACameraAgain) {
    PictureWaitWatch watch;
    const auto t = PictureWaitWatch::Clock::now();
    watch.connected(0, t);
    EXPECT_EQ(watch.check(0, false, t + 5s), PictureWait::Connecting);
    watch.disconnected();
    EXPECT_EQ(watch.check(0, false, t + 6s), PictureWait::NotConnected);
}

}  // namespace

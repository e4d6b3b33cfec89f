// Where the main window goes: its own place while it fits the screen's free area, else the
// nearest place that fits, else the free area's top-left corner.
#include <gtest/gtest.h>

#include "app/window_place.h"

namespace {

using kavrel::ScreenArea;
using kavrel::ScreenPoint;
using kavrel::window_place;

TEST(WindowPlace, KeepsItsPlaceWhereItFitsElseTheNearestThatFits) {
    // The main window as it opens, frame included.
    constexpr int kWidth = 1345, kHeight = 713;
    struct Case {
        const char* screen;
        ScreenArea available;
        ScreenPoint place;
    };
    const Case cases[] = {
        {"1920x1080, taskbar below", {0, 0, 1920, 1040}, {500, 50}},
        {"1920x1080, top bar and dock on the left", {64, 27, 1856, 1053}, {500, 50}},
        {"1920x1080, a top panel taller than 50", {0, 60, 1920, 1020}, {500, 60}},
        {"just the window's size beyond its place", {0, 0, 1845, 763}, {500, 50}},
        {"1600x900, taskbar below", {0, 0, 1600, 860}, {255, 50}},
        {"1366x768, taskbar below", {0, 0, 1366, 728}, {21, 15}},
        {"1366x768, no panel", {0, 0, 1366, 768}, {21, 50}},
        {"1280x720: narrower than the window", {0, 0, 1280, 680}, {0, 0}},
        {"1920x1200, as tall as the window only", {0, 0, 1920, 713}, {500, 0}},
        {"1600x900 right of a 1920 screen", {1920, 0, 1600, 860}, {1920, 50}},
        {"1366x768 below and left of the primary", {-1366, 1080, 1366, 728}, {-1345, 1080}},
        {"1280x720 right of a 1920 screen", {1920, 0, 1280, 680}, {1920, 0}},
        {"640x480", {0, 0, 640, 480}, {0, 0}},
        {"800x600 in the middle of a layout", {1920, 240, 800, 560}, {1920, 240}},
    };
    for (const Case& c : cases) {
        const ScreenPoint place = window_place({500, 50}, kWidth, kHeight, c.available);
        EXPECT_EQ(place, c.place) << c.screen << ": " << place.x << "," << place.y;
    }
}

}  // namespace

// Where the main window goes on its screen: the place it asks for (+500+50) while the whole
// window fits the screen's free area there, else the nearest place where it fits.
#pragma once

namespace kavrel {

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// A rectangle in screen pixels: its top-left corner and its size.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The top-left corner for a window of `width` x `height` (its frame included) that asks for
// `wanted`, on a screen whose free area (without panels and docks) is `available`: `wanted`
// itself where the window fits there; else moved the least that makes it fit; a window larger
// than the area either way goes to the area's top-left corner, so its title bar stays in reach.
ScreenPoint window_place(ScreenPoint wanted, int width, int height, const ScreenArea& available);

}  // namespace kavrel

#include "app/window_place.h"

#include <algorithm>

namespace kavrel {

ScreenPoint window_place(ScreenPoint wanted, int width, int height, const ScreenArea& available) {
    if (width > available.width || height > available.height) return {available.x, available.y};
    // Each direction on its own: the nearest start that keeps the window inside.
    return {std::clamp(wanted.x, available.x, available.x + available.width - width),
            std::clamp(wanted.y, available.y, available.y + available.height - height)};
}

}  // namespace kavrel

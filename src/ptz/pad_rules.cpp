/*
 * Turns a press on the direction pad into a velocity, written into the caller's structure in
 * place. The camera family chooses whether the existing pan and tilt part is reused or replaced.
 * Both axes and an existing zoom part are zeroed first, so no earlier press lingers. An unknown
 * family leaves the velocity untouched.
 */
#include "ptz/pad_rules.h"

#include <algorithm>
#include <stdexcept>

namespace kavrel::ptz {

std::optional<Direction> parse_direction(std::string_view text) {
    if (text == "up") return Direction::Up;
    if (text == "down") return Direction::Down;
    if (text == "left") return Direction::Left;
    if (text == "right") return Direction::Right;
    if (text == "zoom_in") return Direction::ZoomIn;
    if (text == "zoom_out") return Direction::ZoomOut;
    if (text == "zoom") return Direction::Zoom;
    return std::nullopt;
}

std::optional<PadStyle> pad_style(std::string_view family) {
    if (family == "ICSEE/XMeye" || family == "Camhi") return PadStyle::PreparedRequest;
    if (family == "Videolink" || family == "Setoong") return PadStyle::FreshRequest;
    return std::nullopt;
}

// Clamped before dividing: 5 gives 0.1, 73 gives 0.73 and 250 gives 1.0, so the pad's speed cannot
// be zero.
double speed_from_slider(int slider_hundredths) { return std::clamp(slider_hundredths, 10, 100) / 100.0; }

void apply_press(onvif::PtzSpeed& velocity, std::string_view family, Direction direction, double speed) {
    const auto style = pad_style(family);
    if (!style) return;
    if (*style == PadStyle::PreparedRequest) {
        // Thrown before the velocity is changed; past this branch pan_tilt is set for both styles,
        // which the switch relies on.
        if (!velocity.pan_tilt) throw std::runtime_error("szablon prędkości kamery nie ma części PanTilt");
        velocity.pan_tilt->x = 0.0;
        velocity.pan_tilt->y = 0.0;
    } else {
        velocity.pan_tilt = onvif::Vector2D{0.0, 0.0, std::nullopt};
    }
    if (velocity.zoom) velocity.zoom->x = 0.0;

    // ICSEE/XMeye cameras turn the other way round.
    const double pan_left = family == "ICSEE/XMeye" ? speed : -speed;
    switch (direction) {
    case Direction::Up: velocity.pan_tilt->y = speed; break;
    case Direction::Down: velocity.pan_tilt->y = -speed; break;
    case Direction::Left: velocity.pan_tilt->x = pan_left; break;
    case Direction::Right: velocity.pan_tilt->x = -pan_left; break;
    case Direction::ZoomIn:
        // Without a zoom part the press leaves a velocity with zero pan and tilt.
        if (velocity.zoom) velocity.zoom->x = speed;
        break;
    case Direction::ZoomOut:
        if (velocity.zoom) velocity.zoom->x = -speed;
        break;
    case Direction::Zoom: break;
    }
}

}  // namespace kavrel::ptz

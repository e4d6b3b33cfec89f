// What a PTZ pad press puts into the ContinuousMove velocity, per camera family.
// Pure: the camera-facing code in ptz.cpp reads widgets and sends; this decides numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "onvif/types.h"

namespace kavrel::ptz {

enum class Direction { Up, Down, Left, Right, ZoomIn, ZoomOut, Zoom };

// "up", "down", "left", "right", "zoom_in", "zoom_out", "zoom"; nothing for other text.
std::optional<Direction> parse_direction(std::string_view text);

// How a family keeps its move request.
enum class PadStyle {
    PreparedRequest,  // ICSEE/XMeye and Camhi: one request built at set-up, speeds written in place
    FreshRequest,     // Videolink and Setoong: a new request with a new PanTilt pair at every event
};
std::optional<PadStyle> pad_style(std::string_view family);

// The slider's value as the speed s: 0.1 to 1.
double speed_from_slider(int slider_hundredths);

// Writes a press into `velocity` for `family`: every component to 0 (Zoom only where the
// template has one), then the direction's component to +s or -s. ICSEE/XMeye pans with the
// opposite sign to the other families. A prepared request keeps its PanTilt's other
// contents (its coordinate space); a fresh request gets a new pair holding only x and y.
// Throws std::runtime_error when a prepared template has no PanTilt part.
void apply_press(onvif::PtzSpeed& velocity, std::string_view family, Direction direction, double speed);

}  // namespace kavrel::ptz

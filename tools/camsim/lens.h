// The simulated camera's optics and motors as settings make them: a field of view per zoom,
// the speed of each axis per unit of velocity, and the motor's delay before a move starts and
// after a Stop. Without a field of view the picture keeps the scene's own geometry (pan -1..1
// sweeps the scene from edge to edge), as it always has.
#pragma once

#include <chrono>

namespace camsim {

struct Lens {
    // Degrees across the picture at zoom 0 and at zoom 1; wide 0: the scene's own geometry.
    double wide_degrees = 0.0;
    double tele_degrees = 0.0;  // 0: a quarter of wide (the scene geometry's 4x zoom)
    bool angular() const { return wide_degrees > 0.0; }
    // How many times zoom `zoom` (0..1) magnifies the picture of zoom 0.
    double magnification(double zoom) const;
    // Degrees across the picture at `zoom` (angular lenses only).
    double degrees_across(double zoom) const;
};

// Pan and tilt units (ONVIF's generic -1..1) across the whole picture at `zoom`, for a picture
// `aspect` (width / height) wide: what a RelativeMove in the field-of-view space converts with.
struct PictureSpan {
    double pan = 0.0;
    double tilt = 0.0;
};
PictureSpan picture_span(const Lens& lens, double zoom, double aspect);

struct Motor {
    // Units per second at velocity 1.
    double pan_speed = 0.5;
    double tilt_speed = 0.5;
    double zoom_speed = 0.5;
    // From a ContinuousMove (or RelativeMove) to the first motion, and from a Stop to standing still.
    std::chrono::milliseconds start_delay{0};
    std::chrono::milliseconds stop_delay{0};
};

}  // namespace camsim

#include "lens.h"

#include <algorithm>

namespace camsim {
namespace {

// The scene geometry's zoom range, as view_window() draws it.
constexpr double kSceneMaxZoom = 4.0;
// Pan -1..1 spans 360 degrees, tilt -1..1 180 degrees.
constexpr double kPanDegreesPerUnit = 180.0;
constexpr double kTiltDegreesPerUnit = 90.0;

}  // namespace

double Lens::magnification(double zoom) const {
    zoom = std::clamp(zoom, 0.0, 1.0);
    const double tele = tele_degrees > 0.0 ? tele_degrees : wide_degrees / kSceneMaxZoom;
    const double max_zoom = angular() ? std::max(1.0, wide_degrees / tele) : kSceneMaxZoom;
    return 1.0 + (max_zoom - 1.0) * zoom;
}

double Lens::degrees_across(double zoom) const { return wide_degrees / magnification(zoom); }

PictureSpan picture_span(const Lens& lens, double zoom, double aspect) {
    if (lens.angular()) {
        const double across = lens.degrees_across(zoom);
        return {across / kPanDegreesPerUnit, across / std::max(aspect, 0.01) / kTiltDegreesPerUnit};
    }
    // The scene is twice the view each way; a window of 1/m of the view moves by
    // (2 - 1/m) / 2 views per unit, so the picture spans 2 / (2m - 1) units both ways.
    const double m = lens.magnification(zoom);
    const double units = 2.0 / (2.0 * m - 1.0);
    return {units, units};
}

}  // namespace camsim

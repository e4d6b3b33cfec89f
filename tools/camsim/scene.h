// The large picture the camera looks at: gradients, a labelled grid and distinctive shapes,
// generated once and kept as I420 so that a frame is a copy of a window of it.
#pragma once

#include "i420_image.h"

namespace camsim {

class Scene {
public:
    // Twice the view's size each way: at zoom 0 a view shows a quarter of the scene 1:1, and
    // pan/tilt move it from edge to edge.
    static Scene for_view(int view_width, int view_height);

    Scene(int width, int height);  // even sizes

    const I420Image& image() const { return image_; }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

private:
    I420Image image_;
};

// BT.601 video range, the encoder's default reading of plain I420.
void bgr_to_i420(const uint8_t* bgr, size_t bgr_stride, I420View out);

}  // namespace camsim

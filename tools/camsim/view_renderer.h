// Draws the camera's picture: the window of the scene that the PTZ position points at, the
// frame-number strip on top, and a second bar plus a position/frame caption at the bottom so
// consecutive frames always differ. About a copy's cost per frame at zoom 0. A restless
// picture (leaves in the wind, water) also covers its middle with tiles that change at every
// frame, so it never looks still, however the frames are spaced.
#pragma once

#include "i420_image.h"
#include "lens.h"
#include "ptz_model.h"
#include "scene.h"

#include <cstdint>
#include <vector>

namespace camsim {

// At zoom 1 the view magnifies the scene this many times.
inline constexpr double kMaxZoomFactor = 4.0;

// A rectangle of the scene in scene pixels; x, y, width and height are even (I420 chroma).
struct ViewWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ViewWindow&) const = default;
};

// Pan -1..1 moves the window from the scene's left edge to its right edge, tilt -1..1 from the
// bottom edge to the top; zoom 0..1 narrows it from the view's size to 1/kMaxZoomFactor of it.
ViewWindow view_window(const PtzPosition& pos, int scene_width, int scene_height, int view_width, int view_height);

// With an angular lens (lens.h) the scene is a panorama that repeats both ways: at zoom 0 the
// view shows it 1:1 over the lens's wide angle, pan and tilt move the window by their degrees
// (pan -1..1 is 360, tilt -1..1 180), and zoom narrows it to the lens's angle there. The
// window may then reach past the scene's edges (the picture wraps); its size is even.
ViewWindow view_window(const PtzPosition& pos, const Lens& lens, int scene_width, int scene_height, int view_width,
                       int view_height);

// Where the position/frame caption ("P+0.50 T-0.25 Z0.00  F000123") is drawn in a picture of
// that size: its text's top-left corner and the font's scale, for readers of the caption.
struct CaptionPlace {
    int x = 0;
    int y = 0;
    int scale = 1;
};
CaptionPlace caption_place(int width, int height);

// The restless picture's tiles of frame `frame_number`, one bit each (1: white), kRestlessColumns
// across and kRestlessRows down. Any two frames less than a few seconds apart differ in many tiles.
inline constexpr int kRestlessColumns = 16;
inline constexpr int kRestlessRows = 4;
uint64_t restless_tiles(uint32_t frame_number);

class ViewRenderer {
public:
    // `scene` must outlive the renderer; it should be at least the view's size.
    ViewRenderer(const Scene& scene, int width, int height, int fps);

    int width() const { return width_; }
    int height() const { return height_; }

    // Draws frame `frame_number` as seen at `pos` into `out` (the renderer's size).
    void render(const PtzPosition& pos, uint32_t frame_number, I420View out);
    // The same through `lens` (the scene's own geometry when it is not angular).
    void render(const PtzPosition& pos, const Lens& lens, uint32_t frame_number, I420View out);
    // From the next frame on, the middle of the picture is restless tiles (or the scene again).
    void set_restless(bool restless) { restless_ = restless; }

private:
    void copy_window(const ViewWindow& win, I420View out);
    void update_maps(const ViewWindow& win);
    void draw_strip(uint32_t frame_number, I420View out) const;
    void draw_second_bar(uint32_t frame_number, I420View out) const;
    void draw_caption(const PtzPosition& pos, uint32_t frame_number, I420View out) const;
    void draw_restless_tiles(uint32_t frame_number, I420View out) const;

    const Scene& scene_;
    int width_;
    int height_;
    int fps_;
    bool restless_ = false;
    // Nearest-neighbour source columns/rows for the current window, luma and chroma.
    ViewWindow mapped_{};
    std::vector<int> luma_cols_, luma_rows_, chroma_cols_, chroma_rows_;
};

}  // namespace camsim

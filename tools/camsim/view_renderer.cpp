/*
 * Builds one I420 frame by turning a pan/tilt/zoom position into a rectangle of the scene, copying
 * or resampling that rectangle into the output, and then painting overlays over it. Window
 * computation is free of state, while the renderer keeps index maps between frames so that a
 * resting camera does not recompute them. The overlays depend only on the frame number, the
 * position and the picture size. Coordinates are kept even because one chroma sample covers a 2x2
 * block of luma.
 */
#include "view_renderer.h"

#include "bitmap_font.h"
#include "frame_code.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace camsim {
namespace {

constexpr uint8_t kBlack = 16;  // video range
constexpr uint8_t kWhite = 235;
// Chroma midpoint: U and V at this value carry no colour, so luma alone decides the grey.
constexpr uint8_t kNeutral = 128;

// Rounds to the nearest even number, with ties going away from zero: 5 gives lround(2.5) * 2 = 6,
// and 21.3 gives 22.
int round_even(double v) { return 2 * static_cast<int>(std::lround(v / 2.0)); }

// Fills [x0,x1)x[y0,y1) with a grey level; the corners are expected even.
void fill_grey(I420View out, int x0, int y0, int x1, int y1, uint8_t luma) {
    // Clamping lets callers pass rectangles that overhang the picture; one that lies wholly
    // outside collapses to nothing and is dropped below.
    x0 = std::clamp(x0, 0, out.width);
    x1 = std::clamp(x1, 0, out.width);
    y0 = std::clamp(y0, 0, out.height);
    y1 = std::clamp(y1, 0, out.height);
    if (x1 <= x0 || y1 <= y0) return;
    for (int y = y0; y < y1; ++y) std::memset(out.y + y * out.y_stride + x0, luma, x1 - x0);
    // Odd edges round outwards in chroma: luma rows 3 to 6 clear chroma rows 1 to 3, so no covered
    // pixel keeps the scene's tint.
    for (int y = y0 / 2; y < (y1 + 1) / 2; ++y) {
        std::memset(out.u + y * out.u_stride + x0 / 2, kNeutral, (x1 + 1) / 2 - x0 / 2);
        std::memset(out.v + y * out.v_stride + x0 / 2, kNeutral, (x1 + 1) / 2 - x0 / 2);
    }
}

// Output pixel i of n samples the middle of its share of `span` source pixels; a source of
// `wrap` pixels repeats (a window reaching past its edges, angular lenses only).
void fill_map(std::vector<int>& map, int n, int origin, int span, int wrap) {
    map.resize(n);
    for (int i = 0; i < n; ++i) {
        // The middle of pixel i is (i + 0.5) * span / n, doubled to stay in integers. With n = 8
        // and span = 2 the offsets are 0,0,0,0,1,1,1,1.
        const long long s = (2LL * i + 1) * span / (2LL * n);
        const int at = origin + static_cast<int>(std::min<long long>(s, span - 1));
        // C++ remainders keep the sign of the dividend, hence the second step: at = -2 with wrap =
        // 100 gives -2, then 98.
        map[i] = ((at % wrap) + wrap) % wrap;
    }
}

void copy_plane_scaled(const uint8_t* src, size_t src_stride, uint8_t* dst, size_t dst_stride,
                       const std::vector<int>& cols, const std::vector<int>& rows) {
    const int w = static_cast<int>(cols.size());
    for (size_t y = 0; y < rows.size(); ++y) {
        const uint8_t* s = src + static_cast<size_t>(rows[y]) * src_stride;
        uint8_t* d = dst + y * dst_stride;
        // Copies the output row just written instead of sampling again, which relies on rows being
        // filled from top to bottom.
        if (y > 0 && rows[y] == rows[y - 1]) {
            std::memcpy(d, d - dst_stride, w);  // magnified rows repeat
            continue;
        }
        for (int x = 0; x < w; ++x) d[x] = s[cols[x]];
    }
}

void copy_plane(const uint8_t* src, size_t src_stride, uint8_t* dst, size_t dst_stride, int w, int h) {
    for (int y = 0; y < h; ++y) std::memcpy(dst + y * dst_stride, src + y * src_stride, w);
}

}  // namespace

ViewWindow view_window(const PtzPosition& pos, int scene_width, int scene_height, int view_width, int view_height) {
    const double zoom = std::clamp(pos.zoom, 0.0, 1.0);
    const double magnify = 1.0 + (kMaxZoomFactor - 1.0) * zoom;
    ViewWindow w;
    w.width = std::clamp(round_even(view_width / magnify), 2, scene_width);
    w.height = std::clamp(round_even(view_height / magnify), 2, scene_height);
    // Pan scales only the slack between scene and window, so the extremes land exactly on the
    // edges. For a 1920 scene and a 320 window, pan 1 gives cx = 960 + 800 = 1760 and x = 1600,
    // the last position that fits.
    const double cx = scene_width / 2.0 + std::clamp(pos.pan, -1.0, 1.0) * (scene_width - w.width) / 2.0;
    // Subtracted because rows count downwards while positive tilt looks up.
    const double cy = scene_height / 2.0 - std::clamp(pos.tilt, -1.0, 1.0) * (scene_height - w.height) / 2.0;
    w.x = std::clamp(round_even(cx - w.width / 2.0), 0, scene_width - w.width);
    w.y = std::clamp(round_even(cy - w.height / 2.0), 0, scene_height - w.height);
    return w;
}

ViewWindow view_window(const PtzPosition& pos, const Lens& lens, int scene_width, int scene_height, int view_width,
                       int view_height) {
    if (!lens.angular()) return view_window(pos, scene_width, scene_height, view_width, view_height);
    const double magnify = lens.magnification(pos.zoom);
    // One scale serves both axes: a 1280 pixel view over 64 degrees has 20 pixels per degree, so
    // pan 0.5 (90 degrees) shifts the centre by 1800 pixels.
    const double pixels_per_degree = view_width / lens.wide_degrees;
    ViewWindow w;
    w.width = std::max(2, round_even(view_width / magnify));
    w.height = std::max(2, round_even(view_height / magnify));
    const double cx = scene_width / 2.0 + std::clamp(pos.pan, -1.0, 1.0) * 180.0 * pixels_per_degree;
    const double cy = scene_height / 2.0 - std::clamp(pos.tilt, -1.0, 1.0) * 90.0 * pixels_per_degree;
    // Left unclamped, so x and y may be negative or beyond the scene; fill_map folds them back.
    w.x = round_even(cx - w.width / 2.0);
    w.y = round_even(cy - w.height / 2.0);
    return w;
}

// A rate below 1 is raised to 1, since the second bar divides by it and takes a remainder with it.
ViewRenderer::ViewRenderer(const Scene& scene, int width, int height, int fps)
    : scene_(scene), width_(width), height_(height), fps_(std::max(1, fps)) {}

void ViewRenderer::render(const PtzPosition& pos, uint32_t frame_number, I420View out) {
    render(pos, Lens{}, frame_number, out);
}

// The order matters: the window overwrites the whole picture, so it comes first, and the tiles
// precede the strip, bar and caption so that these stay readable on top.
void ViewRenderer::render(const PtzPosition& pos, const Lens& lens, uint32_t frame_number, I420View out) {
    copy_window(view_window(pos, lens, scene_.width(), scene_.height(), width_, height_), out);
    if (restless_) draw_restless_tiles(frame_number, out);
    draw_strip(frame_number, out);
    draw_second_bar(frame_number, out);
    draw_caption(pos, frame_number, out);
}

void ViewRenderer::update_maps(const ViewWindow& win) {
    // The view's size is fixed at construction, so the window serves as the cache key; the empty
    // check forces the first build.
    if (win == mapped_ && !luma_cols_.empty()) return;
    const int sw = scene_.width(), sh = scene_.height();
    fill_map(luma_cols_, width_, win.x, win.width, sw);
    fill_map(luma_rows_, height_, win.y, win.height, sh);
    // Window origins are even, so halving is exact for negative ones too and chroma stays aligned
    // with luma.
    fill_map(chroma_cols_, width_ / 2, win.x / 2, win.width / 2, sw / 2);
    fill_map(chroma_rows_, height_ / 2, win.y / 2, win.height / 2, sh / 2);
    mapped_ = win;
}

void ViewRenderer::copy_window(const ViewWindow& win, I420View out) {
    const I420ConstView src = scene_.image().view();
    // Matching size is not enough for a straight copy: an angular window at zoom 0 can hang over a
    // scene edge and must go through the wrapping maps.
    const bool inside = win.x >= 0 && win.y >= 0 && win.x + win.width <= scene_.width() &&
                        win.y + win.height <= scene_.height();
    if (inside && win.width == width_ && win.height == height_) {
        // Zoom 0: straight row copies.
        copy_plane(src.y + win.y * src.y_stride + win.x, src.y_stride, out.y, out.y_stride, width_, height_);
        copy_plane(src.u + win.y / 2 * src.u_stride + win.x / 2, src.u_stride, out.u, out.u_stride, width_ / 2,
                   height_ / 2);
        copy_plane(src.v + win.y / 2 * src.v_stride + win.x / 2, src.v_stride, out.v, out.v_stride, width_ / 2,
                   height_ / 2);
        return;
    }
    update_maps(win);
    copy_plane_scaled(src.y, src.y_stride, out.y, out.y_stride, luma_cols_, luma_rows_);
    copy_plane_scaled(src.u, src.u_stride, out.u, out.u_stride, chroma_cols_, chroma_rows_);
    copy_plane_scaled(src.v, src.v_stride, out.v, out.v_stride, chroma_cols_, chroma_rows_);
}

void ViewRenderer::draw_strip(uint32_t frame_number, I420View out) const {
    const StripRows rows = strip_rows(height_);
    // An odd end row is rounded up, so the black band closes on a whole chroma row.
    fill_grey(out, 0, rows.begin, width_, rows.end + (rows.end & 1), kBlack);
    encode_frame_number(out.y, width_, height_, out.y_stride, 1, frame_number, kBlack, kWhite);
}

// A bar across the bottom fills once a second, one step a frame.
void ViewRenderer::draw_second_bar(uint32_t frame_number, I420View out) const {
    const int bar_h = std::max(4, round_even(height_ / 40.0));
    const int top = height_ - bar_h;
    fill_grey(out, 0, top, width_, height_, kBlack);
    // Runs from 1 to fps_, so the bar is never without a step and is full on the last frame of
    // each cycle: at 1280 wide and 25 fps, 51 pixels, then 102, up to 1280.
    const int step = static_cast<int>(frame_number % static_cast<uint32_t>(fps_)) + 1;
    const int filled = static_cast<int>(static_cast<long long>(width_) * step / fps_);
    // A quarter of the bar's height stays black above and below the white part. Only luma is
    // written, as fill_grey has already neutralised the chroma.
    for (int y = top + bar_h / 4; y < height_ - bar_h / 4; ++y)
        std::memset(out.y + y * out.y_stride, kWhite, filled);
}

// The same number always yields the same pattern, so a reader can recompute it. One is added after
// widening to 64 bits: frame 0 would otherwise mix to all zeros, and the largest frame number does
// not wrap.
uint64_t restless_tiles(uint32_t frame_number) {
    // splitmix64: every frame number its own, well-mixed pattern.
    uint64_t z = (static_cast<uint64_t>(frame_number) + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The tiles fill the middle of the picture, from below the strip to above the caption.
void ViewRenderer::draw_restless_tiles(uint32_t frame_number, I420View out) const {
    const uint64_t tiles = restless_tiles(frame_number);
    const int top = round_even(height_ / 10.0);
    const int bottom = round_even(height_ * 7 / 10.0);
    for (int row = 0; row < kRestlessRows; ++row) {
        // Each tile's end uses the same expression as its neighbour's start, so rounding leaves
        // neither gaps nor overlaps. At height 720 the rows begin at 72, 180, 288 and 396 and end
        // at 504.
        const int y0 = top + round_even(double(bottom - top) * row / kRestlessRows);
        const int y1 = top + round_even(double(bottom - top) * (row + 1) / kRestlessRows);
        for (int column = 0; column < kRestlessColumns; ++column) {
            const int x0 = round_even(double(width_) * column / kRestlessColumns);
            const int x1 = round_even(double(width_) * (column + 1) / kRestlessColumns);
            // Bits run row by row from the lowest. The 4 x 16 tiles use up all 64 bits, so a
            // larger grid needs a wider pattern.
            const bool white = (tiles >> (row * kRestlessColumns + column)) & 1;
            fill_grey(out, x0, y0, x1, y1, white ? kWhite : kBlack);
        }
    }
}

namespace {

struct CaptionBox {
    int x0, y0, pad, box_h, scale;
};

// Shared by draw_caption and caption_place, so the reported text position matches the drawn one.
CaptionBox caption_box(int width, int height) {
    const int scale = std::max(1, height / 300);
    // Must equal the height used in draw_second_bar, or the caption box would no longer sit just
    // above the bar.
    const int bar_h = std::max(4, round_even(height / 40.0));
    const int pad = 2 * scale;
    const int box_h = round_even(kGlyphHeight * scale + 2.0 * pad);
    return {round_even(width / 60.0), round_even(height - bar_h - box_h - height / 100.0), pad, box_h, scale};
}

}  // namespace

CaptionPlace caption_place(int width, int height) {
    const CaptionBox box = caption_box(width, height);
    return {box.x0 + box.pad, box.y0 + box.pad, box.scale};
}

void ViewRenderer::draw_caption(const PtzPosition& pos, uint32_t frame_number, I420View out) const {
    char text[96];
    // The position is printed as given, not clamped as in view_window; snprintf cuts text that
    // exceeds the buffer and still terminates it.
    std::snprintf(text, sizeof text, "P%+.2f T%+.2f Z%.2f  F%06u", pos.pan, pos.tilt, pos.zoom, frame_number);
    const CaptionBox box = caption_box(width_, height_);
    // The box follows the text's width, so longer numbers widen it while its top-left corner stays
    // put.
    const int box_w = round_even(text_width(text, box.scale) + 2.0 * box.pad);
    fill_grey(out, box.x0, box.y0, box.x0 + box_w, box.y0 + box.box_h, kBlack);
    const uint8_t white = kWhite;
    draw_text(out.y, width_, height_, out.y_stride, 1, box.x0 + box.pad, box.y0 + box.pad, box.scale, text, &white);
}

}  // namespace camsim

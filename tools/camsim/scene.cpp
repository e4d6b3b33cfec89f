#include "scene.h"

#include "bitmap_font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace camsim {
namespace {

constexpr int kGridColumns = 16;  // letters A..P
constexpr int kGridRows = 16;     // numbers 1..16
constexpr int kShapeCount = 56;

struct Bgr {
    uint8_t b, g, r;
};

constexpr std::array<Bgr, 10> kPalette = {{
    {30, 30, 220}, {40, 200, 40}, {220, 60, 30}, {0, 220, 240}, {220, 0, 200},
    {240, 200, 0}, {0, 120, 255}, {255, 255, 255}, {20, 20, 20}, {128, 0, 90},
}};

class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 3) {}
    int width() const { return w_; }
    int height() const { return h_; }
    uint8_t* data() { return px_.data(); }
    size_t stride() const { return static_cast<size_t>(w_) * 3; }

    void set(int x, int y, Bgr c) {
        uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 3];
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }

    // Paints every pixel of the box [x0,x1)x[y0,y1) (clipped) for which inside(x, y) holds.
    template <class Inside>
    void fill(int x0, int y0, int x1, int y1, Bgr c, Inside inside) {
        x0 = std::max(0, x0);
        y0 = std::max(0, y0);
        x1 = std::min(w_, x1);
        y1 = std::min(h_, y1);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (inside(x, y)) set(x, y, c);
    }

    void rect(int x0, int y0, int x1, int y1, Bgr c) {
        fill(x0, y0, x1, y1, c, [](int, int) { return true; });
    }

    void text(int x, int y, int scale, const std::string& s, Bgr c, bool shadow) {
        const uint8_t black[3] = {0, 0, 0};
        const uint8_t color[3] = {c.b, c.g, c.r};
        if (shadow) draw_text(data(), w_, h_, stride(), 3, x + scale, y + scale, scale, s, black);
        draw_text(data(), w_, h_, stride(), 3, x, y, scale, s, color);
    }

private:
    int w_, h_;
    std::vector<uint8_t> px_;
};

// Fixed-seed generator with the same sequence on every platform (std distributions differ).
class Lcg {
public:
    double next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53);
    }

private:
    uint64_t state_ = 0x5CA11AB1Eull;
};

Bgr hsv(double h, double s, double v) {
    h = std::fmod(h, 360.0) / 60.0;
    const int i = static_cast<int>(h);
    const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r, g, b;
    switch (i) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    auto byte = [](double x) { return static_cast<uint8_t>(std::clamp(x * 255.0, 0.0, 255.0)); };
    return {byte(b), byte(g), byte(r)};
}

// Hue runs left to right, brightness top to bottom: any window has a position-dependent colour.
void paint_background(Canvas& c) {
    const int w = c.width(), h = c.height();
    std::vector<Bgr> row(w);
    for (int y = 0; y < h; ++y) {
        const double v = 0.88 - 0.5 * y / h;
        for (int x = 0; x < w; ++x) row[x] = hsv(360.0 * x / w, 0.35 + 0.15 * std::sin(12.0 * y / h), v);
        for (int x = 0; x < w; ++x) c.set(x, y, row[x]);
    }
}

void paint_shapes(Canvas& c) {
    const int w = c.width(), h = c.height();
    Lcg rng;
    for (int i = 0; i < kShapeCount; ++i) {
        const int cx = static_cast<int>(rng.next() * w);
        const int cy = static_cast<int>(rng.next() * h);
        const int r = static_cast<int>((0.012 + 0.03 * rng.next()) * w);
        const Bgr col = kPalette[static_cast<size_t>(rng.next() * kPalette.size()) % kPalette.size()];
        const int kind = static_cast<int>(rng.next() * 5) % 5;
        const double rr = static_cast<double>(r) * r;
        switch (kind) {
            case 0:  // disc
                c.fill(cx - r, cy - r, cx + r, cy + r, col, [&](int x, int y) {
                    return (x - cx) * double(x - cx) + (y - cy) * double(y - cy) <= rr;
                });
                break;
            case 1:  // ring
                c.fill(cx - r, cy - r, cx + r, cy + r, col, [&](int x, int y) {
                    const double d = (x - cx) * double(x - cx) + (y - cy) * double(y - cy);
                    return d <= rr && d >= rr * 0.45;
                });
                break;
            case 2:  // bar, wider than tall
                c.rect(cx - r, cy - r / 3, cx + r, cy + r / 3, col);
                break;
            case 3:  // triangle, point up
                c.fill(cx - r, cy - r, cx + r, cy + r, col, [&](int x, int y) {
                    const double t = double(y - (cy - r)) / (2.0 * r);
                    return std::abs(x - cx) <= t * r;
                });
                break;
            default:  // diamond
                c.fill(cx - r, cy - r, cx + r, cy + r, col,
                       [&](int x, int y) { return std::abs(x - cx) + std::abs(y - cy) <= r; });
                break;
        }
    }
}

// A black/white target in the middle shows zoom at a glance.
void paint_target(Canvas& c) {
    const int cx = c.width() / 2, cy = c.height() / 2;
    const int r = c.height() / 8;
    const int rings = 8;
    for (int y = std::max(0, cy - r); y < std::min(c.height(), cy + r); ++y) {
        for (int x = std::max(0, cx - r); x < std::min(c.width(), cx + r); ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d > r) continue;
            const int ring = static_cast<int>(d * rings / r);
            c.set(x, y, ring % 2 ? Bgr{240, 240, 240} : Bgr{15, 15, 15});
        }
    }
}

void paint_grid(Canvas& c) {
    const int w = c.width(), h = c.height();
    const int line = std::max(1, w / 1200);
    const Bgr dark{35, 35, 35};
    for (int i = 1; i < kGridColumns; ++i) {
        const int x = i * w / kGridColumns;
        c.rect(x - line, 0, x + line, h, dark);
    }
    for (int j = 1; j < kGridRows; ++j) {
        const int y = j * h / kGridRows;
        c.rect(0, y - line, w, y + line, dark);
    }
    const int cell_h = h / kGridRows;
    const int scale = std::max(1, cell_h / 24);
    for (int i = 0; i < kGridColumns; ++i) {
        for (int j = 0; j < kGridRows; ++j) {
            const std::string label = std::string(1, static_cast<char>('A' + i)) + std::to_string(j + 1);
            const int x = i * w / kGridColumns + 3 * line + scale * 2;
            const int y = j * h / kGridRows + 3 * line + scale * 2;
            c.text(x, y, scale, label, Bgr{255, 255, 255}, true);
        }
    }
}

void paint_corner_names(Canvas& c) {
    const int w = c.width(), h = c.height();
    const int scale = std::max(2, h / 90);
    const int m = h / 10;
    const Bgr yellow{0, 230, 255};
    c.text(m, m, scale, "NW", yellow, true);
    c.text(w - m - text_width("NE", scale), m, scale, "NE", yellow, true);
    c.text(m, h - m - kGlyphHeight * scale, scale, "SW", yellow, true);
    c.text(w - m - text_width("SE", scale), h - m - kGlyphHeight * scale, scale, "SE", yellow, true);
    const std::string name = "KAVREL CAMSIM";
    const int name_scale = std::max(2, h / 120);
    c.text((w - text_width(name, name_scale)) / 2, h / 2 - h / 8 - 10 * name_scale, name_scale, name,
           Bgr{255, 255, 255}, true);
}

uint8_t clamp_byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

void bgr_to_i420(const uint8_t* bgr, size_t bgr_stride, I420View out) {
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* p = bgr + static_cast<size_t>(y) * bgr_stride;
        uint8_t* yrow = out.y + static_cast<size_t>(y) * out.y_stride;
        for (int x = 0; x < out.width; ++x, p += 3)
            yrow[x] = clamp_byte(16.0 + (65.481 * p[2] + 128.553 * p[1] + 24.966 * p[0]) / 255.0);
    }
    for (int y = 0; y < out.height / 2; ++y) {
        uint8_t* urow = out.u + static_cast<size_t>(y) * out.u_stride;
        uint8_t* vrow = out.v + static_cast<size_t>(y) * out.v_stride;
        for (int x = 0; x < out.width / 2; ++x) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = bgr + static_cast<size_t>(2 * y + dy) * bgr_stride + (2 * x + dx) * 3;
                    b += p[0];
                    g += p[1];
                    r += p[2];
                }
            r /= 4, g /= 4, b /= 4;
            urow[x] = clamp_byte(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
            vrow[x] = clamp_byte(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
        }
    }
}

Scene Scene::for_view(int view_width, int view_height) { return Scene(view_width * 2, view_height * 2); }

Scene::Scene(int width, int height) : image_(width, height) {
    Canvas canvas(width, height);
    paint_background(canvas);
    paint_grid(canvas);
    paint_shapes(canvas);
    paint_target(canvas);
    paint_corner_names(canvas);
    bgr_to_i420(canvas.data(), canvas.stride(), image_.view());
}

}  // namespace camsim

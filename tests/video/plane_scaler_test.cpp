#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "video/plane_scaler.h"

namespace {

using kavrel::PlaneScaler;

// Bilinear scaling in floating point, pixel centres as OpenCV places them.
double reference(const std::vector<std::uint8_t>& src, int stride, int sw, int sh, int dw, int dh, int x, int y) {
    auto axis = [](int i, int in, int out, int& first, int& second, double& fraction) {
        double s = std::clamp((i + 0.5) * in / out - 0.5, 0.0, static_cast<double>(in - 1));
        first = static_cast<int>(s);
        second = std::min(first + 1, in - 1);
        fraction = s - first;
    };
    int x0, x1, y0, y1;
    double fx, fy;
    axis(x, sw, dw, x0, x1, fx);
    axis(y, sh, dh, y0, y1, fy);
    auto at = [&](int xx, int yy) { return static_cast<double>(src[static_cast<size_t>(yy) * stride + xx]); };
    const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return top * (1 - fy) + bottom * fy;
}

TEST(PlaneScaler, MatchesBilinearScalingForDownUpAndOddSizes) {
    struct Case {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {
        {1920, 1080, 840, 580},  // the live picture
        {960, 540, 420, 290},    // its chroma
        {3840, 2160, 840, 580},  // 4K camera: more than 4x across
        {1280, 720, 840, 580},   {640, 360, 840, 580},  // smaller cameras: scaled up across or down
        {20, 10, 7, 5},          {15, 9, 8, 4},         // rows narrower than one load
        {1, 1, 4, 3},            {33, 17, 33, 17},      // one pixel; the same size
        {640, 360, 320, 180},    {34, 18, 17, 9},       // exact halves (4K full screen on 1080p)
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        const int src_stride = c.sw + 13;  // rows apart by more than their width
        const int dst_stride = c.dw + 5;
        std::vector<std::uint8_t> src(static_cast<size_t>(src_stride) * c.sh);
        for (auto& p : src) p = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> best(static_cast<size_t>(dst_stride) * c.dh, 1);
        std::vector<std::uint8_t> portable(best.size(), 1);
        PlaneScaler fast(c.sw, c.sh, c.dw, c.dh);
        PlaneScaler plain(c.sw, c.sh, c.dw, c.dh, PlaneScaler::Kernel::Portable);
        fast.scale(src.data(), src_stride, best.data(), dst_stride);
        plain.scale(src.data(), src_stride, portable.data(), dst_stride);
        // Two rows at a time, as the display converts in bands, gives the same picture.
        std::vector<std::uint8_t> banded(best.size(), 1);
        for (int y = 0; y < c.dh; y += 2)
            fast.scale_rows(src.data(), src_stride, y, std::min(2, c.dh - y),
                            banded.data() + static_cast<size_t>(y) * dst_stride, dst_stride);
        EXPECT_EQ(banded, best) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        // Exact halves take a mean of four that rounds once: at most one off the plain blend.
        const bool halves = c.sw == 2 * c.dw && c.sh == 2 * c.dh;
        int apart = 0;
        for (std::size_t i = 0; i < best.size(); ++i) apart = std::max(apart, std::abs(best[i] - portable[i]));
        EXPECT_LE(apart, halves ? 1 : 0) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;

        double worst = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                worst = std::max(worst, std::abs(best[static_cast<size_t>(y) * dst_stride + x] -
                                                 reference(src, src_stride, c.sw, c.sh, c.dw, c.dh, x, y)));
        // Weights in 1/64 across and 1/256 down, the blended row rounded: on noise of full
        // contrast, up to 255/128 + 1 off. A wrong pixel or weight is off by far more.
        EXPECT_LE(worst, 3.0) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        // The bytes between rows are left alone.
        for (int y = 0; y < c.dh; ++y)
            for (int x = c.dw; x < dst_stride; ++x) EXPECT_EQ(best[static_cast<size_t>(y) * dst_stride + x], 1);
    }
}

TEST(PlaneScaler, RefusesAnEmptySize) {
    EXPECT_THROW(PlaneScaler(0, 10, 10, 10), std::invalid_argument);
    EXPECT_THROW(PlaneScaler(10, 10, 10, 0), std::invalid_argument);
}

}  // namespace

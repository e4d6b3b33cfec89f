// Bilinear scaling of one 8-bit picture plane from one fixed size to another, for the live
// picture: the same two sizes, 25 times a second. Everything that depends only on the sizes
// (which source pixels and weights make each output pixel) is worked out once; a picture is
// then scaled rows first (libyuv's SIMD row blend) and columns second, up to eight output
// pixels at a time from one 16-byte load (one byte shuffle and one multiply-add). libyuv's own
// scaler does the column step one pixel at a time and costs about four times as much at
// 1920 -> 840.
//
// Sample positions as OpenCV's and libyuv's bilinear scaling place them (pixel centres);
// weights in 1/64 and 1/256 steps. Exact halves (a 4K camera full screen on a 1080p monitor)
// go to libyuv's 2x2 mean, which is the same sampling at half the cost; it rounds once
// where the two-step blend rounds twice, so a pixel may differ by one.
#pragma once

#include <cstdint>
#include <vector>

namespace kavrel {

class PlaneScaler {
public:
    enum class Kernel { Best, Portable };

    // Sizes of at least 1x1. Kernel::Portable forces the plain C++ column step (for tests).
    PlaneScaler(int src_width, int src_height, int dst_width, int dst_height, Kernel kernel = Kernel::Best);

    int src_width() const { return src_width_; }
    int src_height() const { return src_height_; }
    int dst_width() const { return dst_width_; }
    int dst_height() const { return dst_height_; }

    // Rows of `src_width` bytes `src_stride` apart into rows of `dst_width` bytes. Uses
    // scratch rows of its own: one picture at a time per scaler.
    void scale(const std::uint8_t* src, int src_stride, std::uint8_t* dst, int dst_stride);
    // Only output rows [first, first + count), written from `dst` on: a band at a time, so
    // that a caller can convert each band while it is still in the cache.
    void scale_rows(const std::uint8_t* src, int src_stride, int first, int count, std::uint8_t* dst, int dst_stride);

private:
    // Up to eight neighbouring output pixels made from one 16-byte window of the source row.
    struct Group {
        int src_offset = 0;  // the window's first byte
        int dst_x = 0;       // the first output pixel
        alignas(16) std::uint8_t pick[16] = {};   // per output: its two source bytes in the window
        alignas(16) std::int8_t weight[16] = {};  // per output: their weights, adding up to 64
    };
    struct SourceRows {
        int first = 0;     // the upper row
        int fraction = 0;  // how much of the lower row, 0..255
    };

    void scale_columns(const std::uint8_t* row, std::uint8_t* out) const;

    int src_width_;
    int src_height_;
    int dst_width_;
    int dst_height_;
    bool simd_;
    bool halves_;  // exactly half the size both ways
    std::vector<Group> groups_;
    std::vector<SourceRows> rows_;
    std::vector<std::uint8_t> blended_row_;  // the source width plus room for the last window
    std::vector<std::uint8_t> out_row_;      // the output width plus room for the last store
};

}  // namespace kavrel

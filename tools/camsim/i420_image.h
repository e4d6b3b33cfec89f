// Planar YUV 4:2:0 pictures as the encoder takes them: a non-owning view and an owning image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camsim {

// Describes I420 pictures by plane pointers, strides and size, so code that reads or paints them
// need not know who owns the memory. I420Image owns one block and hands out such views of it. A
// view is only a set of pointers: it must not be used after the image is destroyed or assigned to.
struct I420View {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    size_t y_stride = 0;
    size_t u_stride = 0;
    size_t v_stride = 0;
    int width = 0;   // even
    int height = 0;  // even
};

// What a const I420Image hands out, so that its pixels are read-only too.
struct I420ConstView {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    size_t y_stride = 0;
    size_t u_stride = 0;
    size_t v_stride = 0;
    int width = 0;
    int height = 0;
};

// Tightly packed planes in one block.
class I420Image {
public:
    I420Image() = default;
    // One and a half bytes per pixel: 640x480 takes 307200 for Y and 76800 each for U and V,
    // 460800 in all.
    I420Image(int width, int height)
        : width_(width), height_(height), data_(static_cast<size_t>(width) * height * 3 / 2) {}

    I420View view() {
        // At 640x480 U starts at byte 307200 and V at 384000. Both sizes have to be even, or width
        // / 2 and luma / 4 no longer describe the same plane.
        const size_t luma = static_cast<size_t>(width_) * height_;
        return {data_.data(), data_.data() + luma, data_.data() + luma + luma / 4,
                static_cast<size_t>(width_), static_cast<size_t>(width_ / 2), static_cast<size_t>(width_ / 2),
                width_, height_};
    }
    I420ConstView view() const {
        const size_t luma = static_cast<size_t>(width_) * height_;
        return {data_.data(), data_.data() + luma, data_.data() + luma + luma / 4,
                static_cast<size_t>(width_), static_cast<size_t>(width_ / 2), static_cast<size_t>(width_ / 2),
                width_, height_};
    }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> data_;
};

}  // namespace camsim

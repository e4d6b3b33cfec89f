// A decoded picture as the reader hands it on. It keeps what the decoder gave (I420 or
// BGR, any size) and makes the 1920x1080 BGR frame only when someone asks for it, once:
// most frames are only shown, and scaling the planes straight to the screen size costs a
// third of converting the full picture first. Copies share the picture; nobody writes to it.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core/mat.hpp>

namespace kavrel {

class Frame {
public:
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;
    // The live picture on screen.
    static constexpr int kScreenWidth = 840;
    static constexpr int kScreenHeight = 580;

    // Three I420 planes, each row `stride` bytes apart.
    struct I420Planes {
        const std::uint8_t* y = nullptr;
        const std::uint8_t* u = nullptr;
        const std::uint8_t* v = nullptr;
        int y_stride = 0;
        int u_stride = 0;
        int v_stride = 0;
        // Levels over the whole 0-255 (the stream's full-range flag, as many cameras send)
        // instead of video range's 16-235; both BT.601.
        bool full_range = false;
    };

    Frame() = default;
    // Any size, 8-bit BGR.
    static Frame from_bgr(cv::Mat bgr);
    // A contiguous I420 block (height * 3 / 2 rows of `width` bytes), even width and height.
    static Frame from_i420(cv::Mat i420, int width, int height, bool full_range = false);
    // Planes that stay valid and unchanged while `owner` lives (a decoder's buffer): shown
    // where they are, without copying them out first. Even width and height.
    static Frame from_i420_planes(std::shared_ptr<const void> owner, const I420Planes& planes, int width,
                                  int height);

    // The picture already scaled to the screen's size (I420, bilinear), made by the thread
    // that decoded it while the picture is still in that core's cache: the display then only
    // converts the small copy, instead of reading the whole picture again from memory.
    class ScreenCopy;
    // The copy for a picture of `width` x `height` (even sizes, `size` even too).
    static std::shared_ptr<const ScreenCopy> scale_for_screen(const I420Planes& planes, int width, int height,
                                                              cv::Size size);
    // Gives the frame its screen copy; only before the frame is handed on.
    void set_screen_copy(std::shared_ptr<const ScreenCopy> copy);

    bool has_screen_copy() const;
    // The screen copy's luma plane (nullptr without one): a small picture for analysis, made by
    // the decoding thread while the picture was still in its cache.
    const std::uint8_t* screen_luma(int& width, int& height, int& stride) const;
    // The picture's planes when it is I420 (nullptr for BGR or an empty frame).
    const I420Planes* i420_planes() const;
    bool empty() const { return !data_; }
    int source_width() const;
    int source_height() const;

    // The frame as 1920x1080 BGR (bilinear scaling). Made on first use; safe from any thread.
    const cv::Mat& bgr() const;
    // The picture scaled (bilinear) to `size`, in red-green-blue order, for the screen (from
    // the screen copy when it has that size: the same pixels; from the picture itself, unscaled,
    // when that has it).
    // Width and height must be even.
    cv::Mat display_rgb(cv::Size size) const;
    // The same into `dst` (8-bit, 4 channels, the screen size, allocated by the caller: for
    // instance a Qt RGB32 image's pixels), bytes blue, green, red, 255: Qt's own pixel layout,
    // so the window shows it without another conversion.
    void display_into_rgb32(cv::Mat& dst) const;

private:
    struct Data;
    std::shared_ptr<Data> data_;
};

}  // namespace kavrel

/*
 * Holds one decoded picture in the decoder's own format and converts it on demand, to a full-size
 * BGR frame or to packed pixels for the screen. The factories check the shape and fill a Data
 * block that copies of a Frame share; a non-null luma pointer there marks the picture as I420.
 * Display calls take the cheapest source that fits: a screen copy of the right size, otherwise the
 * picture itself, scaled with tables kept per thread. A screen copy has to be attached before
 * other threads see the frame, while the BGR frame is built under a once flag and may be requested
 * from several threads.
 */
#include "video/frame.h"

#include <mutex>
#include <optional>
#include <stdexcept>

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <opencv2/imgproc.hpp>

#include "video/plane_scaler.h"

namespace kavrel {

struct Frame::Data {
    // The planes are bare pointers into memory this object holds, so dropping it earlier than Data
    // would leave them dangling.
    std::shared_ptr<const void> owner;  // keeps `planes` alive
    I420Planes planes;                  // when the decoder gave I420
    cv::Mat source_bgr;                 // when it gave BGR
    int width = 0;
    int height = 0;
    // Guards the only member that const calls fill in later, full_bgr; the others are set before
    // the frame is shared.
    mutable std::once_flag once;
    mutable cv::Mat full_bgr;
    std::shared_ptr<const ScreenCopy> screen;

    bool is_i420() const { return planes.y != nullptr; }
};

Frame Frame::from_bgr(cv::Mat bgr) {
    Frame frame;
    // The planes stay null, which is what marks this frame as BGR. The pixels are shared with the
    // caller's matrix, not copied, so the caller must not write to them afterwards.
    frame.data_ = std::make_shared<Data>();
    frame.data_->width = bgr.cols;
    frame.data_->height = bgr.rows;
    frame.data_->source_bgr = std::move(bgr);
    return frame;
}

Frame Frame::from_i420(cv::Mat i420, int width, int height, bool full_range) {
    // Continuity matters because the plane pointers below are plain offsets from the first byte;
    // padding between rows would shift both chroma planes.
    if (width % 2 || height % 2 || i420.cols != width || i420.rows != height * 3 / 2 || !i420.isContinuous())
        throw std::invalid_argument("I420 picture of unexpected shape");
    const size_t luma = static_cast<size_t>(width) * height;
    // Each chroma plane is a quarter of the luma plane, so V begins at 5/4 of it. For 1920x1080, U
    // starts at byte 2,073,600 and V at 2,592,000. The pointers are taken before the matrix is
    // moved from; the move hands over the same pixel buffer, so they stay valid.
    I420Planes planes{i420.data, i420.data + luma, i420.data + luma * 5 / 4, width, width / 2, width / 2, full_range};
    auto owner = std::make_shared<cv::Mat>(std::move(i420));
    return from_i420_planes(std::move(owner), planes, width, height);
}

Frame Frame::from_i420_planes(std::shared_ptr<const void> owner, const I420Planes& planes, int width, int height) {
    // Strides may exceed the row width, as decoders pad their rows, but a smaller or negative one
    // is rejected. Odd sizes are refused because chroma has half the width and half the height.
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || !planes.y || !planes.u || !planes.v ||
        planes.y_stride < width || planes.u_stride < width / 2 || planes.v_stride < width / 2)
        throw std::invalid_argument("I420 picture of unexpected shape");
    Frame frame;
    frame.data_ = std::make_shared<Data>();
    frame.data_->owner = std::move(owner);
    frame.data_->planes = planes;
    frame.data_->width = width;
    frame.data_->height = height;
    return frame;
}

int Frame::source_width() const { return data_ ? data_->width : 0; }
int Frame::source_height() const { return data_ ? data_->height : 0; }

namespace {

using Planes = Frame::I420Planes;

// An I420 picture of `size` in one buffer, with its planes.
struct SmallI420 {
    std::unique_ptr<std::uint8_t[]> pixels;  // left uninitialised: every byte is written before use
    Planes planes;

    // Expects even sizes, since both chroma dimensions are halved. full_range stays false here, so
    // whoever fills the planes must copy the flag from the source if the conversion is chosen from
    // this picture.
    explicit SmallI420(cv::Size size)
        : pixels(new std::uint8_t[static_cast<size_t>(size.width) * size.height * 3 / 2]) {
        const size_t luma = static_cast<size_t>(size.width) * size.height;
        planes = {pixels.get(), pixels.get() + luma, pixels.get() + luma * 5 / 4,
                  size.width, size.width / 2, size.width / 2};
    }
};

}  // namespace

class Frame::ScreenCopy {
public:
    explicit ScreenCopy(cv::Size size) : size(size), picture(size) {}
    cv::Size size;
    SmallI420 picture;
};

namespace {

// libyuv's conversions for the planes' levels ("J": BT.601 over the whole 0-255). Scaling the
// planes keeps their levels, so only these choose.
auto to_argb_for(const Planes& p) { return p.full_range ? libyuv::J420ToARGB : libyuv::I420ToARGB; }
auto to_raw_for(const Planes& p) { return p.full_range ? libyuv::J420ToRAW : libyuv::I420ToRAW; }
auto to_rgb24_for(const Planes& p) { return p.full_range ? libyuv::J420ToRGB24 : libyuv::I420ToRGB24; }

// Scales the three planes on their own (libyuv, bilinear), for the full-size frame of a camera
// of another size: once per photo, so the display's precomputed scalers would not pay.
void scale_i420(const Planes& src, int width, int height, const Planes& dst, cv::Size size) {
    // The casts drop the const that the shared plane struct carries; `dst` must therefore point to
    // memory the caller owns and may write, such as a fresh SmallI420.
    libyuv::I420Scale(src.y, src.y_stride, src.u, src.u_stride, src.v, src.v_stride, width, height,
                      const_cast<std::uint8_t*>(dst.y), dst.y_stride, const_cast<std::uint8_t*>(dst.u),
                      dst.u_stride, const_cast<std::uint8_t*>(dst.v), dst.v_stride, size.width, size.height,
                      libyuv::kFilterBilinear);
}

// The display's scalers and scratch rows, kept between frames: the display runs on one
// thread, always from the camera's size to the screen's. The picture is scaled and
// converted two rows at a time, so the scaled rows never leave the cache.
struct DisplayScaling {
    PlaneScaler luma;
    PlaneScaler chroma;
    SmallI420 band;  // two rows

    // Chroma gets its own scaler at half the size in both directions, and both chroma planes use
    // it. The band is two luma rows high because that is the least that holds a whole row of each
    // chroma plane.
    DisplayScaling(int width, int height, cv::Size size)
        : luma(width, height, size.width, size.height),
          chroma(width / 2, height / 2, size.width / 2, size.height / 2),
          band(cv::Size(size.width, 2)) {}

    // Scales two rows (one of each chroma plane) at a time and hands each band to `convert`
    // (libyuv's I420-to-packed signature) with where its rows go. Even sizes only.
    template <typename Convert>
    void in_bands(const Planes& src, std::uint8_t* dst, int dst_stride, Convert convert) {
        const Planes& b = band.planes;
        auto* y = const_cast<std::uint8_t*>(b.y);
        auto* u = const_cast<std::uint8_t*>(b.u);
        auto* v = const_cast<std::uint8_t*>(b.v);
        // Luma rows 6 and 7 go with chroma row 3, so each pass converts a complete 4:2:0 pair. An
        // odd height would make the last pass ask for a luma row past the end.
        for (int row = 0; row < luma.dst_height(); row += 2) {
            luma.scale_rows(src.y, src.y_stride, row, 2, y, b.y_stride);
            chroma.scale_rows(src.u, src.u_stride, row / 2, 1, u, b.u_stride);
            chroma.scale_rows(src.v, src.v_stride, row / 2, 1, v, b.v_stride);
            convert(y, b.y_stride, u, b.u_stride, v, b.v_stride, dst + static_cast<std::ptrdiff_t>(row) * dst_stride,
                    dst_stride, luma.dst_width(), 2);
        }
    }

    // The whole picture into `dst` (I420 of the screen's size).
    void to_i420(const Planes& src, const Planes& dst) {
        luma.scale(src.y, src.y_stride, const_cast<std::uint8_t*>(dst.y), dst.y_stride);
        chroma.scale(src.u, src.u_stride, const_cast<std::uint8_t*>(dst.u), dst.u_stride);
        chroma.scale(src.v, src.v_stride, const_cast<std::uint8_t*>(dst.v), dst.v_stride);
    }

    // libyuv's "ARGB" is bytes blue, green, red, alpha: Qt's RGB32.
    void to_argb(const Planes& src, std::uint8_t* dst, int dst_stride) {
        // The conversion is chosen from `src`, not from the band, whose full_range flag is not
        // set.
        in_bands(src, dst, dst_stride, to_argb_for(src));
    }
    // Bytes red, green, blue: libyuv's "RAW".
    void to_raw(const Planes& src, std::uint8_t* dst, int dst_stride) {
        in_bands(src, dst, dst_stride, to_raw_for(src));
    }
};

DisplayScaling& display_scaling(int width, int height, cv::Size size) {
    // One set per thread, so the decoding thread and the display thread can scale at the same time
    // without a lock. The returned reference holds until the same thread asks for other sizes; a
    // thread that alternates between two sizes rebuilds the scalers at each change.
    thread_local std::unique_ptr<DisplayScaling> scaling;
    if (!scaling || scaling->luma.src_width() != width || scaling->luma.src_height() != height ||
        scaling->luma.dst_width() != size.width || scaling->luma.dst_height() != size.height)
        scaling = std::make_unique<DisplayScaling>(width, height, size);
    return *scaling;
}

}  // namespace

std::shared_ptr<const Frame::ScreenCopy> Frame::scale_for_screen(const I420Planes& planes, int width, int height,
                                                                 cv::Size size) {
    if (width % 2 || height % 2 || size.width % 2 || size.height % 2 || size.width <= 0 || size.height <= 0)
        throw std::invalid_argument("odd picture or screen size");
    auto copy = std::make_shared<ScreenCopy>(size);
    // Scaling keeps the levels, so the copy must carry the source's flag; without it a full-range
    // picture would later be converted as video range.
    copy->picture.planes.full_range = planes.full_range;
    display_scaling(width, height, size).to_i420(planes, copy->picture.planes);
    return copy;
}

const std::uint8_t* Frame::screen_luma(int& width, int& height, int& stride) const {
    // Without a copy the three output arguments keep their old values, so the caller has to test
    // the pointer first. The returned plane belongs to the frame's shared data and lives no longer
    // than that.
    if (!data_ || !data_->screen) return nullptr;
    width = data_->screen->size.width;
    height = data_->screen->size.height;
    stride = data_->screen->picture.planes.y_stride;
    return data_->screen->picture.planes.y;
}

void Frame::set_screen_copy(std::shared_ptr<const ScreenCopy> copy) {
    // Writes into the block that copies of this frame share, without a lock, hence the rule to
    // call it before the frame is handed on. An empty frame ignores the call.
    if (data_) data_->screen = std::move(copy);
}

bool Frame::has_screen_copy() const { return data_ && data_->screen; }

const Frame::I420Planes* Frame::i420_planes() const { return data_ && data_->is_i420() ? &data_->planes : nullptr; }

const cv::Mat& Frame::bgr() const {
    // The function returns a reference, so an empty frame needs a matrix that outlives the call.
    static const cv::Mat empty_mat;
    if (!data_) return empty_mat;
    // Callers that arrive together wait for the first one and then read the same result. If the
    // conversion throws, the flag stays unset and the next call tries again.
    std::call_once(data_->once, [d = data_.get()] {
        const cv::Size full(kWidth, kHeight);
        if (!d->is_i420()) {
            // A source already at full size is shared rather than copied, so full_bgr and
            // source_bgr then point to the same pixels.
            if (d->source_bgr.size() == full)
                d->full_bgr = d->source_bgr;
            else
                cv::resize(d->source_bgr, d->full_bgr, full);
            return;
        }
        // Bytes blue, green, red: libyuv's "RGB24".
        d->full_bgr.create(full, CV_8UC3);
        const Planes* p = &d->planes;
        // Declared outside the branch because `p` may point into it until the conversion below has
        // finished.
        std::optional<SmallI420> scaled;
        if (d->width != kWidth || d->height != kHeight) {
            scaled.emplace(full);
            scaled->planes.full_range = d->planes.full_range;
            scale_i420(d->planes, d->width, d->height, scaled->planes, full);
            p = &scaled->planes;
        }
        to_rgb24_for(*p)(p->y, p->y_stride, p->u, p->u_stride, p->v, p->v_stride, d->full_bgr.data,
                         static_cast<int>(d->full_bgr.step), kWidth, kHeight);
    });
    // The reference stays valid only while some Frame still shares this data; a caller that keeps
    // the picture longer should copy the matrix header.
    return data_->full_bgr;
}

void Frame::display_into_rgb32(cv::Mat& dst) const {
    if (!data_ || dst.empty()) return;
    if (dst.type() != CV_8UC4 || dst.size().width % 2 || dst.size().height % 2)
        throw std::logic_error("display buffer of the wrong shape");
    const cv::Size size = dst.size();
    if (!data_->is_i420()) {
        cv::Mat small;
        cv::resize(data_->source_bgr, small, size);
        // `dst` already has the result's size and type, so OpenCV writes into the caller's buffer
        // instead of allocating a new one; the shape check above ensures this.
        cv::cvtColor(small, dst, cv::COLOR_BGR2BGRA);
        return;
    }
    // The screen copy comes first, then the picture itself if it needs no scaling; null means that
    // the planes have to be scaled band by band.
    const Planes* same_size = data_->screen && data_->screen->size == size ? &data_->screen->picture.planes
                              : size == cv::Size(data_->width, data_->height) ? &data_->planes
                                                                               : nullptr;
    if (same_size) {
        const Planes& p = *same_size;
        to_argb_for(p)(p.y, p.y_stride, p.u, p.u_stride, p.v, p.v_stride, dst.data, static_cast<int>(dst.step),
                       size.width, size.height);
        return;
    }
    display_scaling(data_->width, data_->height, size).to_argb(data_->planes, dst.data, static_cast<int>(dst.step));
}

cv::Mat Frame::display_rgb(cv::Size size) const {
    cv::Mat rgb;
    if (!data_) return rgb;
    if (!data_->is_i420()) {
        cv::Mat small;
        cv::resize(data_->source_bgr, small, size);
        cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
        return rgb;
    }
    // Checked only for I420, whose chroma is halved; the BGR path above also takes odd sizes.
    if (size.width % 2 || size.height % 2) throw std::logic_error("display size must be even");
    rgb.create(size, CV_8UC3);
    if (data_->screen && data_->screen->size == size) {
        const Planes& p = data_->screen->picture.planes;
        to_raw_for(p)(p.y, p.y_stride, p.u, p.u_stride, p.v, p.v_stride, rgb.data, static_cast<int>(rgb.step),
                      size.width, size.height);
        return rgb;
    }
    // Scales and converts in one pass straight into the new matrix, using its step as the row
    // distance, so no full-size intermediate is made.
    display_scaling(data_->width, data_->height, size).to_raw(data_->planes, rgb.data, static_cast<int>(rgb.step));
    return rgb;
}

}  // namespace kavrel

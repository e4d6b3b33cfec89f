/*
 * Holds one decoded picture as BGR or I420 and converts it when somebody asks. Copies of a Frame
 * share one Data block, so passing frames around copies no pixels. bgr() makes the full-size
 * picture once and keeps it, while the display methods scale from the source at each call and keep
 * nothing. A default-made Frame has no data and yields zero sizes and empty pictures.
 */
#include "camera/frame.h"

#include <mutex>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace kavrel {

struct Frame::Data {
    cv::Mat i420;        // when the decoder gave I420
    cv::Mat source_bgr;  // when it gave BGR
    int width = 0;
    int height = 0;
    mutable std::once_flag once;
    mutable cv::Mat full_bgr;
};

Frame Frame::from_bgr(cv::Mat bgr) {
    Frame frame;
    frame.data_ = std::make_shared<Data>();
    frame.data_->width = bgr.cols;
    frame.data_->height = bgr.rows;
    frame.data_->source_bgr = std::move(bgr);
    return frame;
}

Frame Frame::from_i420(cv::Mat i420, int width, int height) {
    // I420 stores luma and then two quarter-size colour planes, so 1920x1080 needs 1620 rows of
    // 1920 bytes. Both sides must be even to be halved, and the rows must lie without gaps because
    // scale_i420() finds the planes by byte offset.
    if (width % 2 || height % 2 || i420.cols != width || i420.rows != height * 3 / 2 || !i420.isContinuous())
        throw std::invalid_argument("I420 picture of unexpected shape");
    Frame frame;
    frame.data_ = std::make_shared<Data>();
    frame.data_->width = width;
    frame.data_->height = height;
    frame.data_->i420 = std::move(i420);
    return frame;
}

int Frame::source_width() const { return data_ ? data_->width : 0; }
int Frame::source_height() const { return data_ ? data_->height : 0; }

const cv::Mat& Frame::bgr() const {
    static const cv::Mat empty_mat;
    if (!data_) return empty_mat;
    // Threads that ask at the same time wait for one conversion and share it. A source already of
    // the target size is not copied, so full_bgr then shares its pixels and must not be written
    // to.
    std::call_once(data_->once, [d = data_.get()] {
        cv::Mat bgr = d->source_bgr;
        if (bgr.empty()) cv::cvtColor(d->i420, bgr, cv::COLOR_YUV2BGR_I420);
        if (bgr.cols == kWidth && bgr.rows == kHeight)
            d->full_bgr = bgr;
        else
            cv::resize(bgr, d->full_bgr, cv::Size(kWidth, kHeight));
    });
    return data_->full_bgr;
}

namespace {

// Scales an I420 block's three planes on their own into one small I420 block.
cv::Mat scale_i420(const cv::Mat& i420, int w, int h, cv::Size size) {
    const cv::Mat y(h, w, CV_8UC1, i420.data);
    // For 640x480, luma fills 307200 bytes, so U starts at 307200 and V at 384000.
    const cv::Mat u(h / 2, w / 2, CV_8UC1, i420.data + static_cast<size_t>(w) * h);
    const cv::Mat v(h / 2, w / 2, CV_8UC1, i420.data + static_cast<size_t>(w) * h * 5 / 4);
    // The target size needs even sides too: 320x180 gives 270 rows. The plane headers below point
    // into this block, and resize writes straight into them because their size and type already
    // match.
    cv::Mat small(size.height * 3 / 2, size.width, CV_8UC1);
    const size_t luma = static_cast<size_t>(size.width) * size.height;
    cv::Mat small_y(size.height, size.width, CV_8UC1, small.data);
    cv::Mat small_u(size.height / 2, size.width / 2, CV_8UC1, small.data + luma);
    cv::Mat small_v(size.height / 2, size.width / 2, CV_8UC1, small.data + luma * 5 / 4);
    cv::resize(y, small_y, size);
    cv::resize(u, small_u, small_u.size());
    cv::resize(v, small_v, small_v.size());
    return small;
}

}  // namespace

void Frame::display_into_rgb32(cv::Mat& dst) const {
    if (!data_ || dst.empty()) return;
    const cv::Size size = dst.size();
    // OpenCV writes into dst only if it already has the right size and four 8-bit channels;
    // otherwise it allocates a new buffer. The caller's memory would then stay unpainted, which
    // the pointer comparison at the end turns into an exception.
    const uchar* before = dst.data;
    if (data_->i420.empty()) {
        cv::Mat small;
        cv::resize(data_->source_bgr, small, size);
        cv::cvtColor(small, dst, cv::COLOR_BGR2BGRA);
    } else {
        cv::cvtColor(scale_i420(data_->i420, data_->width, data_->height, size), dst, cv::COLOR_YUV2BGRA_I420);
    }
    if (dst.data != before) throw std::logic_error("display buffer of the wrong shape");
}

cv::Mat Frame::display_rgb(cv::Size size) const {
    cv::Mat rgb;
    if (!data_) return rgb;
    if (data_->i420.empty()) {
        // Scaling comes before the colour conversion, so a small view converts only its own
        // pixels.
        cv::Mat small;
        cv::resize(data_->source_bgr, small, size);
        cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
        return rgb;
    }
    cv::cvtColor(scale_i420(data_->i420, data_->width, data_->height, size), rgb, cv::COLOR_YUV2RGB_I420);
    return rgb;
}


}  // namespace kavrel

#include "video/access_unit_decoder.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kavrel {

namespace {

// libavcodec's J formats are the plain ones with full-range levels.
AVPixelFormat without_j(int format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return static_cast<AVPixelFormat>(format);
    }
}

// The stream's full-range flag: a J format for 8-bit pictures, the colour range for the rest.
bool full_range(const AVFrame* picture) {
    return picture->color_range == AVCOL_RANGE_JPEG || without_j(picture->format) != picture->format;
}

// A decoded picture, kept alive for as long as a Frame holds it.
std::shared_ptr<AVFrame> hold(AVFrame* picture) {
    // Allocating first means a failure leaves the picture untouched. The move empties the source,
    // so decode's later unref finds nothing to free, and the last shared_ptr frees the buffers.
    AVFrame* held = av_frame_alloc();
    if (!held) throw std::bad_alloc();
    av_frame_move_ref(held, picture);
    return {held, [](AVFrame* f) { av_frame_free(&f); }};
}

// Called by libavcodec for each band of rows decoded, on the frame thread decoding the picture:
// times the picture from its first rows to its last, and sleeps the band's share of a slowdown
// (frame threads sleep side by side, as they decode).
void on_rows(AVCodecContext* context, const AVFrame* picture, int*, int y, int, int height) {
    auto* watch = static_cast<AccessUnitDecoder::RowWatch*>(context->opaque);
    if (!watch || !picture || picture->height <= 0) return;
    thread_local std::chrono::steady_clock::time_point began;
    if (y == 0) began = std::chrono::steady_clock::now();
    if (const std::int64_t us = watch->slowdown_us.load(); us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us * height / picture->height));
    if (y + height >= picture->height) {
        const auto took = std::chrono::steady_clock::now() - began;
        watch->last_picture_us.store(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    }
}

}  // namespace

AccessUnitDecoder::AccessUnitDecoder(Codec codec, const std::vector<std::uint8_t>& codec_data, Threads threads) {
    const AVCodec* decoder = avcodec_find_decoder(codec == Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (!decoder) throw std::runtime_error("brak dekodera H.264/H.265 w libavcodec");
    context_ = avcodec_alloc_context3(decoder);
    packet_ = av_packet_alloc();
    picture_ = av_frame_alloc();
    if (!context_ || !packet_ || !picture_) {
        release();
        throw std::bad_alloc();
    }
    if (!codec_data.empty()) {
        context_->extradata = static_cast<std::uint8_t*>(av_mallocz(codec_data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context_->extradata) {
            release();
            throw std::bad_alloc();
        }
        std::memcpy(context_->extradata, codec_data.data(), codec_data.size());
        context_->extradata_size = static_cast<int>(codec_data.size());
    }
    if (threads.frame_threads > 1) {
        // (Low delay would turn frame threads off.)
        context_->thread_type = FF_THREAD_FRAME;
        context_->thread_count = threads.frame_threads;
    } else {
        context_->thread_type = FF_THREAD_SLICE;
        context_->thread_count = 0;
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    // One thread decodes a picture after another: it sleeps the whole slowdown before each.
    sleeps_before_decoding_ = threads.slowdown_hook && threads.frame_threads <= 1;
    if (threads.frame_threads > 1) {
        context_->opaque = watch_.get();
        context_->draw_horiz_band = on_rows;
        context_->slice_flags = SLICE_FLAG_CODED_ORDER | SLICE_FLAG_ALLOW_FIELD;
    }
    if (avcodec_open2(context_, decoder, nullptr) < 0) {
        release();
        throw std::runtime_error("nie można otworzyć dekodera H.264/H.265");
    }
}

AccessUnitDecoder::~AccessUnitDecoder() { release(); }

void AccessUnitDecoder::release() {
    // sws_freeContext leaves the pointer as it was, so it is cleared by hand; the other calls
    // clear theirs and accept null.
    sws_freeContext(converter_);
    converter_ = nullptr;
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
}

bool AccessUnitDecoder::decode(const std::uint8_t* data, std::size_t size,
                               const std::function<void(Frame)>& on_picture) {
    if (size == 0) return true;
    padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), data, size);
    std::memset(padded_.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = padded_.data();
    packet_->size = static_cast<int>(size);
    const auto begin = std::chrono::steady_clock::now();
    if (sleeps_before_decoding_) std::this_thread::sleep_for(std::chrono::microseconds(watch_->slowdown_us.load()));
    const int sent = avcodec_send_packet(context_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    last_decode_time_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
    hand_on(on_picture);
    return sent >= 0;
}

void AccessUnitDecoder::drain(const std::function<void(Frame)>& on_picture) {
    avcodec_send_packet(context_, nullptr);
    hand_on(on_picture);
}

void AccessUnitDecoder::hand_on(const std::function<void(Frame)>& on_picture) {
    while (true) {
        const auto begin = std::chrono::steady_clock::now();
        const int received = avcodec_receive_frame(context_, picture_);
        last_decode_time_ += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
        if (received < 0) break;  // EAGAIN: needs the next unit; EOF once drained
        Frame frame = to_frame(picture_);
        av_frame_unref(picture_);
        if (!frame.empty()) on_picture(std::move(frame));
    }
}

Frame AccessUnitDecoder::to_frame(AVFrame* picture) {
    const int width = picture->width;
    const int height = picture->height;
    // 4:2:0 chroma has half the width and height, so odd sizes give an empty Frame, which decode
    // skips.
    if (width <= 0 || height <= 0 || width % 2 || height % 2) return {};
    const bool full = full_range(picture);
    if (without_j(picture->format) == AV_PIX_FMT_YUV420P) {
        // The plane pointers are read before hold empties the picture; they stay valid because
        // only the buffer's ownership moves.
        const Frame::I420Planes planes{picture->data[0], picture->data[1], picture->data[2],
                                       picture->linesize[0], picture->linesize[1], picture->linesize[2], full};
        return Frame::from_i420_planes(hold(picture), planes, width, height);
    }
    // 4:2:2, 4:4:4 or more than 8 bits: converted once to 4:2:0 (a copy, for such cameras only).
    // Named without J, the levels stay as they came and the frame says their range.
    converter_ = sws_getCachedContext(converter_, width, height, without_j(picture->format), width, height,
                                      AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The context is rebuilt only when the size or format changes.
    if (!converter_) return {};
    // One block holds Y, U and V without row padding. At 1920x1080 it has 1620 rows, with U at
    // byte 2073600 and V at 2592000.
    cv::Mat i420(height * 3 / 2, width, CV_8UC1);
    std::uint8_t* dst[4] = {i420.data, i420.data + width * height, i420.data + width * height * 5 / 4, nullptr};
    const int dst_stride[4] = {width, width / 2, width / 2, 0};
    if (sws_scale(converter_, picture->data, picture->linesize, 0, height, dst, dst_stride) != height) return {};
    return Frame::from_i420(std::move(i420), width, height, full);
}

}  // namespace kavrel

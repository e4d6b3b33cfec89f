// H.264 and H.265 access units decoded with libavcodec on the caller's thread. Each picture
// comes out as a Frame that keeps the decoder's own reference-counted buffer: nothing is
// copied between the decoder and the display (GStreamer's decoder element copies every
// picture once more, 3 MB at 1080p and 12 MB at 2160p, because it keeps its reference
// pictures mapped for writing).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "video/frame.h"

struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;

namespace kavrel {

struct DecoderThreads {
    // 0: slice threads only (as many as there are cores), each picture out as soon as it is
    // decoded. n > 1: n frame threads, which decode n pictures at once and hold each picture
    // back by one per extra thread (for a machine too slow for one thread a picture).
    int frame_threads = 0;
    // Lets set_slowdown() make decoding slower (tests).
    bool slowdown_hook = false;
};

class AccessUnitDecoder {
public:
    enum class Codec { H264, H265 };

    using Threads = DecoderThreads;

    // `codec_data`: the parameter sets as avcC/hvcC when the units come length-prefixed
    // (GStreamer's "avc"/"hvc1" stream formats), empty for Annex B byte stream. Throws
    // std::runtime_error when libavcodec lacks the codec.
    AccessUnitDecoder(Codec codec, const std::vector<std::uint8_t>& codec_data, Threads threads = {});
    ~AccessUnitDecoder();
    AccessUnitDecoder(const AccessUnitDecoder&) = delete;
    AccessUnitDecoder& operator=(const AccessUnitDecoder&) = delete;

    // Decodes one access unit and hands on every picture it completes.
    // False when the decoder refused the unit (damaged data): decoding goes on with the next
    // one, and the pictures that refer to what was lost may show faults until a key frame.
    bool decode(const std::uint8_t* data, std::size_t size, const std::function<void(Frame)>& on_picture);
    // Hands on the pictures the frame threads still hold; the decoder takes nothing more after it.
    void drain(const std::function<void(Frame)>& on_picture);
    // The wall time the last decode() spent in libavcodec (the handler's time left out): with
    // frame threads, how long the reader waited for the oldest of them.
    std::chrono::microseconds last_decode_time() const { return last_decode_time_; }
    // With frame threads (H.264): how long the last picture finished took its thread, from its
    // first rows to its last; what one thread would take for a picture now. 0 when unknown.
    std::chrono::microseconds last_picture_time() const {
        return std::chrono::microseconds(watch_->last_picture_us.load());
    }
    // Each picture takes this much longer to decode (needs Threads::slowdown_hook): slept before
    // each unit by one thread, row by row on the thread that decodes it by frame threads
    // (H.264 only there). Any thread.
    void set_slowdown(std::chrono::microseconds per_picture) { watch_->slowdown_us.store(per_picture.count()); }

    // Shared with the frame threads' row callback (apart from the context, which they copy).
    struct RowWatch {
        std::atomic<std::int64_t> slowdown_us{0};
        std::atomic<std::int64_t> last_picture_us{0};
    };

private:
    void hand_on(const std::function<void(Frame)>& on_picture);
    Frame to_frame(AVFrame* picture);
    void release();

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* picture_ = nullptr;
    SwsContext* converter_ = nullptr;    // only for a camera that sends other than 4:2:0
    std::vector<std::uint8_t> padded_;   // the unit with libavcodec's zeroed padding behind it
    std::chrono::microseconds last_decode_time_{0};
    bool sleeps_before_decoding_ = false;
    std::unique_ptr<RowWatch> watch_ = std::make_unique<RowWatch>();
};

}  // namespace kavrel

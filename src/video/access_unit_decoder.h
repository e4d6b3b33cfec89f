// H.264 and H.265 access units decoded with libavcodec on the caller's thread. Each picture
// comes out as a Frame that keeps the decoder's own reference-counted buffer: nothing is
// copied between the decoder and the display (GStreamer's decoder element copies every
// picture once more, 3 MB at 1080p and 12 MB at 2160p, because it keeps its reference
// pictures mapped for writing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "video/frame.h"

struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;

namespace kavrel {

class AccessUnitDecoder {
public:
    enum class Codec { H264, H265 };

    // Slice threads only (as many as there are cores): frame threads would hold each picture
    // back by one frame per thread. `codec_data`: the parameter sets as avcC/hvcC when the
    // units come length-prefixed (GStreamer's "avc"/"hvc1" stream formats), empty for Annex B
    // byte stream. Throws std::runtime_error when libavcodec lacks the codec.
    AccessUnitDecoder(Codec codec, const std::vector<std::uint8_t>& codec_data);
    ~AccessUnitDecoder();
    AccessUnitDecoder(const AccessUnitDecoder&) = delete;
    AccessUnitDecoder& operator=(const AccessUnitDecoder&) = delete;

    // Decodes one access unit and hands on every picture it completes.
    // False when the decoder refused the unit (damaged data): decoding goes on with the next
    // one, and the pictures that refer to what was lost may show faults until a key frame.
    bool decode(const std::uint8_t* data, std::size_t size, const std::function<void(Frame)>& on_picture);

private:
    Frame to_frame(AVFrame* picture);
    void release();

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* picture_ = nullptr;
    SwsContext* converter_ = nullptr;    // only for a camera that sends other than 4:2:0
    std::vector<std::uint8_t> padded_;   // the unit with libavcodec's zeroed padding behind it
};

}  // namespace kavrel

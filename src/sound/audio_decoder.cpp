/*
 * Turns RTP payloads into mono blocks through one libavcodec context that stays open for the
 * decoder's life. G.711 payloads go to decode_unit whole, while AAC payloads are split first and
 * each unit is given its own timestamp. The packet, the frame and the sample buffer are reused
 * from call to call, so calls must not overlap, and a block's span holds only until its handler
 * returns.
 */
#include "sound/audio_decoder.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "sound/aac_payload.h"

namespace kavrel::sound {

// Owns the libavcodec objects. The free functions accept null, and codec_ is already built when
// the constructor's body runs, so a throw part-way through it still releases whatever was
// allocated.
struct AudioDecoder::Codec {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<std::int16_t> mono;
    ~Codec() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

AudioDecoder::AudioDecoder(const AudioTrack& track) : codec_(std::make_unique<Codec>()), track_(track), rate_(track.clock_rate) {
    const AVCodecID id = track.codec == AudioCodec::Pcma   ? AV_CODEC_ID_PCM_ALAW
                         : track.codec == AudioCodec::Pcmu ? AV_CODEC_ID_PCM_MULAW
                                                           : AV_CODEC_ID_AAC;
    const AVCodec* decoder = avcodec_find_decoder(id);
    if (!decoder) throw std::runtime_error("libavcodec has no decoder for " + describe(track));
    codec_->context = avcodec_alloc_context3(decoder);
    codec_->packet = av_packet_alloc();
    codec_->frame = av_frame_alloc();
    if (!codec_->context || !codec_->packet || !codec_->frame) throw std::runtime_error("out of memory");
    // G.711 data carries neither rate nor channel count, so both must be set before the codec is
    // opened.
    codec_->context->sample_rate = track.clock_rate;
    av_channel_layout_default(&codec_->context->ch_layout, track.channels);
    // Raw AAC units have no header of their own, so the decoder takes the stream's set-up from
    // here. The buffer comes from libavutil's allocator because the context frees it, and it ends
    // in the zeroed padding libavcodec requires.
    if (!track.aac_config.empty()) {
        codec_->context->extradata =
            static_cast<std::uint8_t*>(av_mallocz(track.aac_config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(track.aac_config.begin(), track.aac_config.end(), codec_->context->extradata);
        codec_->context->extradata_size = static_cast<int>(track.aac_config.size());
    }
    if (avcodec_open2(codec_->context, decoder, nullptr) < 0)
        throw std::runtime_error("libavcodec cannot open the decoder for " + describe(track));
}

// Defined here because unique_ptr can delete Codec only where the type is complete.
AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::decode(std::uint32_t rtp_timestamp, std::span<const std::uint8_t> payload,
                          const BlockHandler& on_block) {
    if (track_.codec != AudioCodec::Aac) {
        decode_unit(rtp_timestamp, payload, on_block);
        return;
    }
    // Each unit is one AAC frame; the next starts where the one before ended.
    std::uint32_t timestamp = rtp_timestamp;
    for (const auto unit : split_aac_units(payload, track_.size_length, track_.index_length, track_.index_delta_length)) {
        const int samples = decode_unit(timestamp, unit, on_block);
        // A unit that gave nothing still counts as 1024 samples, so the units after it keep their
        // time: if the unit at 5000 is damaged, the next is stamped 6024.
        timestamp += static_cast<std::uint32_t>(samples > 0 ? samples : 1024);
    }
}

// Returns 0, without calling the handler, when the unit is empty, cannot be allocated or is
// refused by the decoder.
int AudioDecoder::decode_unit(std::uint32_t rtp_timestamp, std::span<const std::uint8_t> unit,
                              const BlockHandler& on_block) {
    if (unit.empty()) return 0;
    AVPacket* packet = codec_->packet;
    // Copied because the decoder may read a little past the end of its input; av_new_packet adds
    // the padding that a span into the payload lacks.
    if (av_new_packet(packet, static_cast<int>(unit.size())) < 0) return 0;
    std::copy(unit.begin(), unit.end(), packet->data);
    const int sent = avcodec_send_packet(codec_->context, packet);
    av_packet_unref(packet);
    if (sent < 0) return 0;
    AVFrame* frame = codec_->frame;
    int given = 0;
    // Takes out every finished frame, as the decoder may refuse new input while output is waiting.
    while (avcodec_receive_frame(codec_->context, frame) == 0) {
        const int samples = frame->nb_samples;
        const int channels = std::max(1, frame->ch_layout.nb_channels);
        auto& mono = codec_->mono;
        mono.resize(static_cast<std::size_t>(samples));
        // The first channel: cameras have one microphone.
        switch (frame->format) {
        case AV_SAMPLE_FMT_S16:
            // Interleaved samples: with two channels the first one sits at 0, 2, 4 and so on.
            for (int i = 0; i < samples; ++i) mono[i] = reinterpret_cast<const std::int16_t*>(frame->data[0])[i * channels];
            break;
        case AV_SAMPLE_FMT_S16P:
            // Planar samples: data[0] holds the first channel alone.
            std::copy_n(reinterpret_cast<const std::int16_t*>(frame->data[0]), samples, mono.begin());
            break;
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_FLT: {
            const auto* in = reinterpret_cast<const float*>(frame->data[0]);
            const int step = frame->format == AV_SAMPLE_FMT_FLT ? channels : 1;
            // Clamped before the cast, since converting an out-of-range float is undefined: 1.5
            // becomes 32767 and -1.0 becomes -32767.
            for (int i = 0; i < samples; ++i)
                mono[i] = static_cast<std::int16_t>(std::clamp(in[i * step], -1.0f, 1.0f) * 32767.0f);
            break;
        }
        default:
            av_frame_unref(frame);
            continue;
        }
        // The frame's rate may differ from the track's clock rate. It is stored before the handler
        // runs, so rate() called from there fits this block.
        if (frame->sample_rate > 0) rate_ = frame->sample_rate;
        on_block(rtp_timestamp, mono);
        rtp_timestamp += static_cast<std::uint32_t>(samples);
        given += samples;
        av_frame_unref(frame);
    }
    return given;
}

}  // namespace kavrel::sound

// The camera's microphone: a short beep every second whose first sample has the running time of
// a marked picture (a white square, drawn on every fps-th frame), sent as a second RTP stream
// ("pay1") of the same media in G.711 (PCMA or PCMU at 8 kHz) or AAC (16 kHz). Each picture the
// pacer makes takes its own stretch of sound (1/fps s) with it, so the two never drift apart.
// The send log gets a line "beep <frame_number> <steady_clock_ns>" when a beep's first block
// leaves the microphone's source: the same instant, on the camera's clock, as frame
// <frame_number> leaving the picture's source.
#pragma once

#include "frame_source.h"
#include "send_log.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>
#include <mutex>
#include <string>

namespace camsim {

enum class SoundCodec { Pcma, Pcmu, Aac };

// "pcma", "pcmu", "aac"; nullptr for anything else ("none").
std::unique_ptr<SoundCodec> sound_codec_named(const std::string& name);

// The launch text with the sound branch ("appsrc name=asrc ... ! pay1") added inside its
// outer parentheses.
std::string with_sound_branch(const std::string& launch, SoundCodec codec);

// The samples per second the branch is fed with.
int sound_rate(SoundCodec codec);

// The picture source with a mark on every fps-th frame and the matching sound beside it.
class SoundedFrames : public FrameSource {
public:
    static constexpr double kBeepSeconds = 0.1;
    static constexpr double kBeepHz = 1000.0;

    SoundedFrames(FrameSource& pictures, SoundCodec codec, int fps, std::shared_ptr<SendLog> send_log);
    ~SoundedFrames() override;

    GstCaps* caps() const override { return pictures_.caps(); }
    GstBuffer* next_frame() override;
    void start_key_frame(GstElement* appsrc) override { pictures_.start_key_frame(appsrc); }
    void configure(GstElement* media_bin) override;
    void unconfigure(GstElement* media_bin) override;

    // Whether frame `number` carries the mark (and its sound starts a beep).
    bool marked(uint32_t number) const { return number % static_cast<uint32_t>(fps_) == 0; }

private:
    void draw_mark(GstBuffer* picture) const;
    GstBuffer* sound_block(uint32_t frame_number);

    FrameSource& pictures_;
    const SoundCodec codec_;
    const int fps_;
    const int rate_;
    std::shared_ptr<SendLog> send_log_;
    GstVideoInfo info_;
    std::mutex mutex_;
    GstElement* appsrc_ = nullptr;  // owned reference; the media's "asrc"
    long since_beep_ = -1;          // samples since the last beep began; -1 before the first mark
    double phase_ = 0.0;
};

}  // namespace camsim

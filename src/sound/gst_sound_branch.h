// The GStreamer reader's audio branch: rtspsrc's audio stream, left unlinked by the picture's
// pipeline, goes as RTP packets into an appsink of its own, and on to the sound (which
// decodes them as it does for our own reader). rtspsrc reads the sender reports and puts both
// streams on one running time, so the packets and pictures go with their camera time. A
// camera without an audio stream leaves the branch empty, and the sound is told why.
#pragma once

#include <atomic>
#include <memory>

#include <gst/gst.h>

namespace kavrel {

class SoundFeed;

class GstSoundBranch {
public:
    // `source` is the pipeline's rtspsrc.
    GstSoundBranch(GstElement* pipeline, GstElement* source, std::shared_ptr<SoundFeed> feed);
    ~GstSoundBranch();
    GstSoundBranch(const GstSoundBranch&) = delete;
    GstSoundBranch& operator=(const GstSoundBranch&) = delete;

    // A picture with this buffer time goes to the screen now (the decoding thread).
    void picture(GstClockTime pts);

    // GStreamer's callbacks.
    void pad_added(GstPad* pad);
    void no_more_pads();
    void take_sample();

private:
    GstElement* pipeline_;
    GstElement* source_;
    GstElement* sink_ = nullptr;
    std::shared_ptr<SoundFeed> feed_;
    gulong pad_added_handler_ = 0, no_more_pads_handler_ = 0;
    std::atomic<bool> linked_{false};
};

}  // namespace kavrel

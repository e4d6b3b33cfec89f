/*
 * Brings the audio pad of an rtspsrc to the SoundFeed, or tells the feed why there will be no
 * sound. The constructor hooks two signals: pad_added judges a new pad by its caps and attaches an
 * appsink, and no_more_pads reports silence if nothing was settled before. After that the appsink
 * calls take_sample as packets arrive, and picture passes on the picture times. linked_ means the
 * question of audio is settled, by a link or by a refusal. GStreamer holds plain pointers to this
 * object, so the pipeline must stop before it is destroyed.
 */
#include "sound/gst_sound_branch.h"

#include <gst/app/gstappsink.h>

#include <string>
#include <variant>

#include "sound/sdp_audio_track.h"
#include "sound/sound_feed.h"

namespace kavrel {
namespace {

void on_pad_added(GstElement*, GstPad* pad, gpointer self) { static_cast<GstSoundBranch*>(self)->pad_added(pad); }
void on_no_more_pads(GstElement*, gpointer self) { static_cast<GstSoundBranch*>(self)->no_more_pads(); }
// Returns OK even when take_sample passes nothing on, so that a skipped packet does not stop the
// stream.
GstFlowReturn on_sample(GstAppSink*, gpointer self) {
    static_cast<GstSoundBranch*>(self)->take_sample();
    return GST_FLOW_OK;
}

// Caps hold some values as strings and some as integers; both come back as text (an integer 8000
// as "8000"), and a missing field as an empty string.
std::string field(const GstStructure* s, const char* name) {
    if (const char* text = gst_structure_get_string(s, name)) return text;
    int number = 0;
    if (gst_structure_get_int(s, name, &number)) return std::to_string(number);
    return {};
}

// rtspsrc's caps of a stream as the session description said it, read by the same rule.
std::variant<sound::AudioTrack, sound::NoAudio> track_of(const GstStructure* s) {
    // Payload 8 with encoding-name PCMA and clock-rate 8000 becomes "m=audio 0 RTP/AVP 8" and
    // "a=rtpmap:8 PCMA/8000".
    const std::string type = field(s, "payload");
    std::string description = "m=audio 0 RTP/AVP " + type + "\r\n";
    const std::string name = field(s, "encoding-name");
    if (!name.empty()) description += "a=rtpmap:" + type + " " + name + "/" + field(s, "clock-rate") + "\r\n";
    std::string fmtp;
    for (const char* key : {"config", "mode", "sizelength", "indexlength", "indexdeltalength"})
        if (const std::string value = field(s, key); !value.empty()) fmtp += std::string(key) + "=" + value + ";";
    if (!fmtp.empty()) description += "a=fmtp:" + type + " " + fmtp + "\r\n";
    // The base is empty because setup_url is not used here: rtspsrc has set the stream up itself.
    return sound::find_audio_track(description, "");
}

}  // namespace

GstSoundBranch::GstSoundBranch(GstElement* pipeline, GstElement* source, std::shared_ptr<SoundFeed> feed)
    : pipeline_(pipeline), source_(source), feed_(std::move(feed)) {
    // After the picture's own link (made when the pipeline was parsed): only what is left.
    pad_added_handler_ = g_signal_connect(source_, "pad-added", G_CALLBACK(on_pad_added), this);
    no_more_pads_handler_ = g_signal_connect(source_, "no-more-pads", G_CALLBACK(on_no_more_pads), this);
}

GstSoundBranch::~GstSoundBranch() {
    // The pipeline is stopped by now: no callback runs any more.
    g_signal_handler_disconnect(source_, pad_added_handler_);
    g_signal_handler_disconnect(source_, no_more_pads_handler_);
}

void GstSoundBranch::pad_added(GstPad* pad) {
    // A linked pad already belongs to the picture, and once audio is settled further pads are
    // ignored.
    if (gst_pad_is_linked(pad) || linked_) return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // Both calls return a reference of our own, so one unref on each path below serves either.
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const char* media = s ? gst_structure_get_string(s, "media") : nullptr;
    if (!media || std::string(media) != "audio") {
        if (caps) gst_caps_unref(caps);
        return;
    }
    // s points into caps, so the track has to be read before the caps are released.
    auto found = track_of(s);
    gst_caps_unref(caps);
    if (const auto* none = std::get_if<sound::NoAudio>(&found)) {
        feed_->no_sound(none->why);
        linked_ = true;  // said; the stream stays unlinked
        return;
    }
    sink_ = gst_element_factory_make("appsink", "sound_sink");
    if (!sink_ || !gst_bin_add(GST_BIN(pipeline_), sink_)) {
        feed_->no_sound("GStreamer has no appsink");
        linked_ = true;
        return;
    }
    // Without sync, packets are handed on as they arrive instead of being held until their time on
    // the pipeline clock. If they are not fetched, at most 64 wait and the oldest gives way, so
    // the stream is not blocked.
    g_object_set(sink_, "sync", FALSE, "max-buffers", 64u, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = on_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &callbacks, this, nullptr);
    // An element added to a running pipeline does not follow its state by itself, and would refuse
    // data if linked before this.
    gst_element_sync_state_with_parent(sink_);
    GstPad* sink_pad = gst_element_get_static_pad(sink_, "sink");
    const bool ok = gst_pad_link(pad, sink_pad) == GST_PAD_LINK_OK;
    gst_object_unref(sink_pad);
    linked_ = true;
    if (ok) feed_->audio_track(std::get<sound::AudioTrack>(found));
    else feed_->no_sound("GStreamer would not link the audio stream");
}

void GstSoundBranch::no_more_pads() {
    // The exchange sets the flag and reads its old value in one step, so this reason is given only
    // when no audio pad was settled before.
    if (!linked_.exchange(true)) feed_->no_sound("the camera announces no audio");
}

void GstSoundBranch::take_sample() {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0);
    if (!sample) return;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    // A packet without a time stamp cannot be placed against the pictures, so it is left out.
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // The bytes are mapped only until the unmap below, so the feed must copy what it keeps.
        // Nanoseconds become seconds: 1500000000 gives 1.5, the same scale as in picture.
        feed_->timed_audio_packet({map.data, map.size}, double(GST_BUFFER_PTS(buffer)) / GST_SECOND);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
}

void GstSoundBranch::picture(GstClockTime pts) {
    if (GST_CLOCK_TIME_IS_VALID(pts)) feed_->timed_picture(double(pts) / GST_SECOND);
}

}  // namespace kavrel

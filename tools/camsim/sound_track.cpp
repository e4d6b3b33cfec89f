/*
 * Adds a microphone to a picture source. The launch text gains a second branch fed by its own
 * appsrc, and for each picture taken from the wrapped source one block of samples is generated and
 * pushed into that branch. Every fps-th frame number both draws a square into the picture and
 * restarts the tone, so the number alone ties sight and sound together. Blocks are pushed without
 * a timestamp; a probe on the source's pad stamps them as they leave and logs those that start a
 * beep.
 */
#include "sound_track.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gst/app/gstappsrc.h>

namespace camsim {
namespace {

// The text ends at "rate=" so that with_sound_branch() can append the codec's sample rate.
constexpr const char* kSoundAppsrc =
    "appsrc name=asrc is-live=true format=time block=false max-bytes=0 min-latency=0 "
    "caps=audio/x-raw,format=S16LE,layout=interleaved,channels=1,rate=";
// 20 ms packets, as cameras send G.711.
constexpr const char* kG711Packets = " min-ptime=20000000 max-ptime=20000000";
// Half of the 16-bit full scale, so the tone peaks at 16383.
constexpr double kAmplitude = 0.5 * 32767;
// A block pushed this close to where the previous one ended continues it; further off (the
// pacer started a new schedule) it starts anew at its own time.
constexpr GstClockTime kJoin = 20 * GST_MSECOND;

// Stamps sound blocks with the running time as they leave the source, kept continuous while the
// blocks come on time (a jittery stamp would tear the sound apart at the receiver), and logs
// the blocks that start a beep.
struct SoundStamper {
    // May be null, in which case no beep lines are written.
    std::shared_ptr<SendLog> log;
    // Where the previous block ended; none before the first block.
    GstClockTime next = GST_CLOCK_TIME_NONE;
};

void delete_stamper(gpointer data) { delete static_cast<SoundStamper*>(data); }

// Runs for each block on its way out of the source. Without a clock there is no running time to
// compute, so the block passes unchanged.
GstPadProbeReturn stamp_sound(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* stamper = static_cast<SoundStamper*>(data);
    GstElement* element = GST_PAD_PARENT(pad);
    GstClock* clock = element ? gst_element_get_clock(element) : nullptr;
    if (!clock) return GST_PAD_PROBE_OK;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base_time = gst_element_get_base_time(element);
    // Clock times are unsigned: a clock still short of the base time would otherwise wrap to a
    // huge value.
    const GstClockTime running = now > base_time ? now - base_time : 0;
    // This may hand back a copy and release the original, so the result must be stored in the
    // probe info again below.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    // With 40 ms blocks and `next` at 1000 ms, a block leaving at 1007 ms is stamped 1000 and
    // joins seamlessly. One leaving at 1025 ms is 25 ms off, so it is stamped 1025 and flagged as
    // a discontinuity.
    GstClockTime pts = running;
    if (GST_CLOCK_TIME_IS_VALID(stamper->next) &&
        (running > stamper->next ? running - stamper->next : stamper->next - running) < kJoin)
        pts = stamper->next;
    else
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = pts;
    // Relies on the duration that sound_block() sets on each buffer.
    stamper->next = pts + GST_BUFFER_DURATION(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    // sound_block() sets an offset only on a block that starts a beep, so a valid offset is the
    // signal to log.
    if (stamper->log && GST_BUFFER_OFFSET_IS_VALID(buffer)) {
        const int64_t now_ns = monotonic_now_ns();
        stamper->log->write_beep(static_cast<uint32_t>(GST_BUFFER_OFFSET(buffer)), now_ns);
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

std::unique_ptr<SoundCodec> sound_codec_named(const std::string& name) {
    if (name == "pcma") return std::make_unique<SoundCodec>(SoundCodec::Pcma);
    if (name == "pcmu") return std::make_unique<SoundCodec>(SoundCodec::Pcmu);
    if (name == "aac") return std::make_unique<SoundCodec>(SoundCodec::Aac);
    return nullptr;
}

int sound_rate(SoundCodec codec) { return codec == SoundCodec::Aac ? 16000 : 8000; }

// The branch goes in before the last closing parenthesis; launch text without one gets it appended
// at the end. G.711 encoders take the 16-bit samples directly, while avenc_aac works on
// floating-point samples and needs audioconvert in front.
std::string with_sound_branch(const std::string& launch, SoundCodec codec) {
    std::string branch = kSoundAppsrc + std::to_string(sound_rate(codec));
    switch (codec) {
    case SoundCodec::Pcma: branch += std::string(" ! alawenc ! rtppcmapay name=pay1 pt=8") + kG711Packets; break;
    case SoundCodec::Pcmu: branch += std::string(" ! mulawenc ! rtppcmupay name=pay1 pt=0") + kG711Packets; break;
    case SoundCodec::Aac:
        branch += " ! audioconvert ! avenc_aac bitrate=32000 ! rtpmp4gpay name=pay1 pt=97";
        break;
    }
    const auto close = launch.rfind(')');
    if (close == std::string::npos) return launch + " " + branch;
    return launch.substr(0, close) + branch + " " + launch.substr(close);
}

// `pictures` is kept by reference and must outlive this object. Its caps are read once, for the
// plane layout that draw_mark() needs.
SoundedFrames::SoundedFrames(FrameSource& pictures, SoundCodec codec, int fps, std::shared_ptr<SendLog> send_log)
    : pictures_(pictures), codec_(codec), fps_(fps), rate_(sound_rate(codec)), send_log_(std::move(send_log)) {
    GstCaps* caps = pictures_.caps();
    gst_video_info_from_caps(&info_, caps);
    gst_caps_unref(caps);
}

SoundedFrames::~SoundedFrames() {
    if (appsrc_) gst_object_unref(appsrc_);
}

// Media without an "asrc" element is served with pictures alone. The probe is installed before the
// AAC blocks are pushed, so these are stamped too. They use frame number 1, which is unmarked at 2
// fps and above, and therefore start no beep; at 25 fps they are 12 blocks of 640 samples.
void SoundedFrames::configure(GstElement* media_bin) {
    pictures_.configure(media_bin);
    GstElement* appsrc = gst_bin_get_by_name_recurse_up(GST_BIN(media_bin), "asrc");
    if (!appsrc) return;
    GstPad* pad = gst_element_get_static_pad(appsrc, "src");
    if (pad) {
        // Owned by the probe, which frees it through delete_stamper().
        auto* stamper = new SoundStamper{send_log_};
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stamp_sound, stamper, delete_stamper);
        gst_object_unref(pad);
    }
    // An AAC payloader knows its caps (and the server its description) only after the encoder's
    // first frame, which needs more samples than the few pictures the media is prepared with.
    if (codec_ == SoundCodec::Aac)
        for (int i = 0; i < fps_ / 2; ++i) gst_app_src_push_buffer(GST_APP_SRC(appsrc), sound_block(1));
    // next_frame() reads the pointer under the same mutex. A source left from earlier media is
    // released before the new one takes its place.
    std::lock_guard lock(mutex_);
    if (appsrc_) gst_object_unref(appsrc_);
    appsrc_ = appsrc;  // takes the reference
}

void SoundedFrames::unconfigure(GstElement* media_bin) {
    pictures_.unconfigure(media_bin);
    GstElement* appsrc = gst_bin_get_by_name_recurse_up(GST_BIN(media_bin), "asrc");
    std::lock_guard lock(mutex_);
    // Newer media may already have replaced the stored source; then it must stay, and only the
    // reference from the lookup is dropped.
    if (appsrc && appsrc == appsrc_) {
        gst_object_unref(appsrc_);
        appsrc_ = nullptr;
    }
    if (appsrc) gst_object_unref(appsrc);
}

// The picture's buffer offset is its frame number and decides both the mark and the sound. While
// no sound source is configured no block is made, so the beep's sample count stands still.
GstBuffer* SoundedFrames::next_frame() {
    GstBuffer* picture = pictures_.next_frame();
    if (!picture) return nullptr;
    const auto number = static_cast<uint32_t>(GST_BUFFER_OFFSET(picture));
    if (marked(number)) draw_mark(picture);
    GstElement* appsrc = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Taking a reference of its own keeps the source alive if unconfigure() runs meanwhile,
        // and lets the push happen outside the lock.
        if (appsrc_) appsrc = GST_ELEMENT(gst_object_ref(appsrc_));
    }
    if (appsrc) {
        // Pushed just before the picture: the sound's source hands it on at the same moment.
        gst_app_src_push_buffer(GST_APP_SRC(appsrc), sound_block(number));
        gst_object_unref(appsrc);
    }
    return picture;
}

// A white square right of the centre, clear of the frame-number strip and the caption.
void SoundedFrames::draw_mark(GstBuffer* picture) const {
    GstVideoFrame frame;
    // If the buffer cannot be mapped, the picture goes out without its square.
    if (!gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&info_), picture, GST_MAP_WRITE)) return;
    const int width = GST_VIDEO_INFO_WIDTH(&info_);
    const int height = GST_VIDEO_INFO_HEIGHT(&info_);
    // Even values keep luma and chroma aligned. At 1280x720 the side is 120, `left` is 960 - 60 =
    // 900 and `top` is 360 - 60 = 300.
    const int side = (height / 6) & ~1;
    const int left = (width * 3 / 4 - side / 2) & ~1;
    const int top = (height / 2 - side / 2) & ~1;
    auto* y = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    auto* u = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1));
    auto* v = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2));
    const int ys = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const int us = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1);
    const int vs = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2);
    for (int row = top; row < top + side; ++row) std::memset(y + row * ys + left, 235, side);
    // The chroma planes are half as large each way, so rows and columns are halved; 128 removes
    // the colour under the square.
    for (int row = top / 2; row < (top + side) / 2; ++row) {
        std::memset(u + row * us + left / 2, 128, side / 2);
        std::memset(v + row * vs + left / 2, 128, side / 2);
    }
    gst_video_frame_unmap(&frame);
}

// Makes one picture's worth of sound: 320 samples at 8 kHz and 25 fps. The tone's position is kept
// in members because a beep outlasts a block: its 800 samples fill two blocks and half of the
// third.
GstBuffer* SoundedFrames::sound_block(uint32_t frame_number) {
    const int samples = rate_ / fps_;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, samples * sizeof(int16_t), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    auto* out = reinterpret_cast<int16_t*>(map.data);
    const bool starts_beep = marked(frame_number);
    // Restarting at phase zero puts the beep's start on the block's first sample, whatever the
    // previous beep left behind.
    if (starts_beep) {
        since_beep_ = 0;
        phase_ = 0.0;
    }
    const long beep_samples = static_cast<long>(kBeepSeconds * rate_);
    // The phase advance per sample: at 8 kHz a 1000 Hz tone moves an eighth of a turn each time.
    const double step = 2.0 * M_PI * kBeepHz / rate_;
    for (int i = 0; i < samples; ++i) {
        if (since_beep_ >= 0 && since_beep_ < beep_samples) {
            out[i] = static_cast<int16_t>(kAmplitude * std::sin(phase_));
            phase_ += step;
        } else {
            out[i] = 0;
        }
        // Counting goes on through the silence until the next mark resets it; at -1, before the
        // first mark, it stays put.
        if (since_beep_ >= 0) ++since_beep_;
    }
    gst_buffer_unmap(buffer, &map);
    // 320 samples at 8 kHz give 40000000 ns, from which stamp_sound() derives where the next block
    // should begin.
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(GST_SECOND, samples, rate_);
    GST_BUFFER_OFFSET(buffer) = starts_beep ? frame_number : GST_BUFFER_OFFSET_NONE;
    return buffer;
}

}  // namespace camsim

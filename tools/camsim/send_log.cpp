/*
 * Measures when each video frame leaves the payloader and writes it to a text file. A probe on the
 * source's pad queues the frame number with its timestamp, and a probe on the payloader's pad
 * waits for the packet that ends a frame, finds the queued number and logs it. Both probes share
 * one tracker, whose mutex covers the queue because the two pads can run on different threads. The
 * log has its own mutex, as beep lines reach it by another path.
 */
#include "send_log.h"

#include <gst/rtp/gstrtpbuffer.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <utility>

namespace camsim {
namespace {

// Frames between leaving the appsrc and leaving the payloader: a few at most (no B-frames,
// zero-latency encoder). The cap only bounds memory if a frame never comes out.
constexpr size_t kMaxInFlight = 64;

// The encoder may shift every timestamp by a constant (x264enc starts at 1000 hours so that
// DTS never goes negative), so frames are matched by their time since the pipeline's first
// frame on each side of it. Frames are neither dropped nor reordered in between.
struct FrameTracker {
    std::shared_ptr<SendLog> log;
    std::mutex mutex;
    // The zero point of each side, unset until its first timestamp arrives.
    std::optional<GstClockTime> first_in, first_out;
    std::deque<std::pair<GstClockTime, uint32_t>> in_flight;  // time since first frame -> number, oldest first

    // Stores the time since the first frame, which survives a constant shift: 5.00 s and 5.04 s
    // going in, 1005.00 s and 1005.04 s coming out, both give 0.04 s for the second frame.
    void entered(GstClockTime pts, uint32_t frame_number) {
        std::lock_guard lock(mutex);
        if (!first_in) first_in = pts;
        in_flight.emplace_back(pts - *first_in, frame_number);
        if (in_flight.size() > kMaxInFlight) in_flight.pop_front();
    }

    // Entries older than this packet belong to frames that can no longer be matched and are
    // discarded. A newer entry at the front stays for its own packet, and nothing is logged for
    // this one.
    void left(GstClockTime pts, int64_t now_ns) {
        std::unique_lock lock(mutex);
        if (!first_out) first_out = pts;
        const GstClockTime since_first = pts - *first_out;
        while (!in_flight.empty() && in_flight.front().first < since_first) in_flight.pop_front();
        if (in_flight.empty() || in_flight.front().first != since_first) return;
        const uint32_t frame_number = in_flight.front().second;
        in_flight.pop_front();
        // Unlocked before the file is written, so slow output does not hold up entered() on the
        // source's side.
        lock.unlock();
        log->write(frame_number, now_ns);
    }
};

using TrackerRef = std::shared_ptr<FrameTracker>;

// Each probe owns a heap-allocated shared_ptr; GStreamer calls this when the probe goes away, and
// the last one frees the tracker.
void delete_tracker_ref(gpointer data) { delete static_cast<TrackerRef*>(data); }

// A frame without a timestamp or number cannot be matched, so it passes through untracked.
GstPadProbeReturn on_frame_entered(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_OFFSET_IS_VALID(buffer))
        (*static_cast<TrackerRef*>(data))->entered(GST_BUFFER_PTS(buffer), static_cast<uint32_t>(GST_BUFFER_OFFSET(buffer)));
    return GST_PAD_PROBE_OK;
}

// Only the packet with the marker bit counts; the earlier packets of a frame are ignored.
void check_packet(FrameTracker& tracker, GstBuffer* buffer, int64_t now_ns) {
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) return;
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
    const bool last_of_frame = gst_rtp_buffer_get_marker(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    if (last_of_frame) tracker.left(GST_BUFFER_PTS(buffer), now_ns);
}

// The clock is read before anything else, so parsing and logging do not add to the time. A
// payloader may push single packets or whole lists; packets in one list share one time.
GstPadProbeReturn on_packets_left(GstPad*, GstPadProbeInfo* info, gpointer data) {
    const int64_t now_ns = monotonic_now_ns();
    FrameTracker& tracker = **static_cast<TrackerRef*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        check_packet(tracker, GST_PAD_PROBE_INFO_BUFFER(info), now_ns);
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        const guint n = gst_buffer_list_length(list);
        for (guint i = 0; i < n; ++i) check_packet(tracker, gst_buffer_list_get(list, i), now_ns);
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

// An existing file at `path` is overwritten.
std::shared_ptr<SendLog> SendLog::create(const std::string& path, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        if (error) *error = "cannot create send log " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // Line buffering has to be set before the first output to the stream.
    setvbuf(file, nullptr, _IOLBF, 0);
    // The constructor is private, so make_shared could not call it.
    return std::shared_ptr<SendLog>(new SendLog(file));
}

SendLog::~SendLog() { std::fclose(file_); }

// The cast makes the argument match %lld wherever int64_t is a plain long.
void SendLog::write(uint32_t frame_number, int64_t monotonic_ns) {
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "%u %lld\n", frame_number, static_cast<long long>(monotonic_ns));
}

void SendLog::write_beep(uint32_t frame_number, int64_t monotonic_ns) {
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "beep %u %lld\n", frame_number, static_cast<long long>(monotonic_ns));
}

// 12 s and 345 ns give 12000000345.
int64_t monotonic_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Probes are added only if both pads exist, since one side alone could match nothing.
void log_frames_sent(GstElement* appsrc, GstElement* payloader, std::shared_ptr<SendLog> log) {
    auto tracker = std::make_shared<FrameTracker>();
    tracker->log = std::move(log);
    GstPad* src_pad = gst_element_get_static_pad(appsrc, "src");
    GstPad* pay_pad = gst_element_get_static_pad(payloader, "src");
    if (src_pad && pay_pad) {
        gst_pad_add_probe(src_pad, GST_PAD_PROBE_TYPE_BUFFER, on_frame_entered, new TrackerRef(tracker),
                          delete_tracker_ref);
        gst_pad_add_probe(pay_pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          on_packets_left, new TrackerRef(tracker), delete_tracker_ref);
    }
    // The lookups returned new references; the elements keep the pads, and the probes on them,
    // alive.
    if (src_pad) gst_object_unref(src_pad);
    if (pay_pad) gst_object_unref(pay_pad);
}

}  // namespace camsim

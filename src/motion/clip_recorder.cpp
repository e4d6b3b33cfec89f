/*
 * Copies stretches of a compressed video stream into Matroska files without holding up the thread
 * that delivers it. unit() puts arriving units into a ring; begin() picks a key unit to start
 * from, reserves a file name and queues a clip; one writer thread, started by the constructor,
 * copies units from the ring to the file until the clip's end has passed. motion_ended() sets that
 * end, and finish_all() brings it forward to now and joins the writer. mutex_ guards the ring, the
 * clip list and the flags, and is released around file work and the finished callback.
 */
#include "motion/clip_recorder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "media/console.h"

namespace kavrel {
namespace {

double seconds_of(ClipRecorder::Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Creates `path` only when no file has that name.
bool create_new(const std::string& path) {
#ifdef _WIN32
    FILE* f = nullptr;
    // The "x" makes the open fail when the file exists, so the test and the creation are one step.
    if (fopen_s(&f, path.c_str(), "wbx") != 0 || !f) return false;
    std::fclose(f);
    return true;
#else
    // O_EXCL makes the test and the creation one step. The empty file left behind reserves the
    // name until Clip::open writes into it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
#endif
}

// "x.mkv", else "x_01.mkv" ... "x_99.mkv" (the stem's own number, if any, stays).
std::optional<std::string> new_clip_path(const std::string& folder, const std::string& name) {
    // The last four characters are cut off unread as the extension; a name of four or fewer is
    // kept whole. With "a.mkv" taken, the next try is "a_01.mkv".
    const std::string stem = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
    for (int n = 0; n <= 99; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%02d", n);
        const std::string path = folder + "/" + (n == 0 ? stem : stem + suffix) + ".mkv";
        if (create_new(path)) return path;
    }
    // Also reached when the folder cannot be written to, since every one of the hundred tries then
    // fails.
    return std::nullopt;
}

}  // namespace

// One file being written. `end` is shared with motion_ended() and finish_all() and is touched
// under mutex_; the libavformat state belongs to the writer thread, which uses it with the lock
// released.
struct ClipRecorder::Clip {
    std::string path;
    int width = 0, height = 0;
    std::uint64_t first = 0;  // ring index of the first unit (a key unit)
    // Ring index of the next unit to copy. Between two passes of the writer it is also the index
    // this clip has pinned.
    std::uint64_t next = 0;
    std::optional<double> end;  // seconds: units after it are not written
    double first_time = 0.0;
    double last_time = 0.0;
    // Starts at -1 so that the first unit may have the stamp 0.
    std::int64_t last_pts = -1;
    bool missed = false;
    // Null until the first unit is written, because the stream header needs the parameter sets
    // that come with it.
    AVFormatContext* format = nullptr;
    bool header_written = false;
    bool failed = false;

    ~Clip() { close(); }

    // May return false with `format` half set up; close() copes with each of those stages, so
    // nothing is released here.
    bool open(RtpDepacketizer::Codec codec, const std::vector<std::uint8_t>& extradata) {
        if (avformat_alloc_output_context2(&format, nullptr, "matroska", path.c_str()) < 0 || !format) return false;
        AVStream* stream = avformat_new_stream(format, nullptr);
        if (!stream) return false;
        stream->time_base = AVRational{1, 1000};
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = codec == RtpDepacketizer::Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
        stream->codecpar->width = width;
        stream->codecpar->height = height;
        if (!extradata.empty()) {
            // Allocated with libav's own allocator because the format context frees it; the zeroed
            // padding behind the data is required by libav's parsers.
            stream->codecpar->extradata =
                static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!stream->codecpar->extradata) return false;
            std::memcpy(stream->codecpar->extradata, extradata.data(), extradata.size());
            stream->codecpar->extradata_size = static_cast<int>(extradata.size());
        }
        if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
        // Writing the header may change the stream's time base, which is why write() rescales its
        // milliseconds instead of using them as they are.
        if (avformat_write_header(format, nullptr) < 0) return false;
        header_written = true;
        return true;
    }

    bool write(const std::vector<std::uint8_t>& data, bool key, double time) {
        AVPacket* packet = av_packet_alloc();
        if (!packet) return false;
        bool ok = av_new_packet(packet, static_cast<int>(data.size())) == 0;
        if (ok) {
            std::memcpy(packet->data, data.data(), data.size());
            // Arrival times, kept strictly rising.
            std::int64_t pts = static_cast<std::int64_t>((time - first_time) * 1000.0 + 0.5);
            // Units arriving within the same millisecond would get equal stamps: after 40, a
            // second unit at 40 is written as 41.
            if (pts <= last_pts) pts = last_pts + 1;
            last_pts = pts;
            packet->pts = packet->dts = av_rescale_q(pts, AVRational{1, 1000}, format->streams[0]->time_base);
            packet->flags = key ? AV_PKT_FLAG_KEY : 0;
            packet->stream_index = 0;
            ok = av_write_frame(format, packet) >= 0;
        }
        av_packet_free(&packet);
        return ok;
    }

    // Can be called twice, as run_writer() and the destructor do: the first call leaves `format`
    // null. The trailer has to go out before the file is closed, and only after a header was
    // written.
    void close() {
        if (!format) return;
        if (header_written) av_write_trailer(format);
        if (format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
        format = nullptr;
    }
};

double clip_length(const std::string& path) {
    AVFormatContext* format = nullptr;
    // On failure libavformat frees the context itself, so there is nothing to close on this path.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
    double seconds = -1;
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->duration != AV_NOPTS_VALUE)
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    avformat_close_input(&format);
    return seconds;
}

// Started in the constructor's body, when every member the thread uses has been initialised.
ClipRecorder::ClipRecorder() { writer_ = std::thread([this] { run_writer(); }); }

ClipRecorder::~ClipRecorder() { finish_all(std::chrono::milliseconds(1500)); }

// With an unchanged `on` only the lengths are taken over and the tap is left alone. A pre-roll of
// 3 makes the ring keep 3 + 0.25 + 2 = 5.25 seconds.
void ClipRecorder::set_rolls(bool on, int pre_roll, int post_roll) {
    {
        std::lock_guard lock(mutex_);
        pre_roll_ = std::clamp(pre_roll, 0, kMaxPreRoll);
        post_roll_ = std::clamp(post_roll, 0, 600);
        ring_.set_pre_roll(pre_roll_ + kReaderLead + kRingMargin);
        if (on_ == on) return;
        on_ = on;
        if (!on) ring_.clear();
    }
    // Done after mutex_ is released, as stream_began() and unit() take that lock.
    // shared_from_this() needs the recorder to be owned by a shared_ptr already.
    if (on) PacketTap::shared().set_sink(shared_from_this());
    else PacketTap::shared().remove_sink(this);
}

void ClipRecorder::stream_began(RtpDepacketizer::Codec codec) {
    std::lock_guard lock(mutex_);
    codec_ = codec;
    // Sets of the earlier stream must not end up in front of the new stream's key frames.
    parameter_sets_.clear();
    ring_.clear();
}

void ClipRecorder::unit(std::span<const std::uint8_t> unit, bool key, Clock::time_point received) {
    {
        std::lock_guard lock(mutex_);
        if (!on_) return;
        received_any_ = true;
        // The latest sets are remembered for write_some(), which puts them before a first unit
        // that has none of its own.
        if (has_parameter_sets(codec_, unit)) parameter_sets_ = parameter_sets_of(codec_, unit);
        ring_.push(unit, key, seconds_of(received));
    }
    wake_.notify_one();
}

std::string ClipRecorder::begin(const std::string& folder, const std::string& name, double event_start, int width,
                                int height) {
    std::unique_lock lock(mutex_);
    if (!received_any_) {
        if (!told_no_packets_)
            media::console_line("Nagranie zdarzenia: obraz tej kamery czyta GStreamer, a z niego nie kopiujemy "
                                "strumienia; zdarzenia będą bez nagrania.");
        told_no_packets_ = true;
        return {};
    }
    if (clips_.size() >= kMaxClips) {
        media::console_line("Nagranie zdarzenia: już " + std::to_string(kMaxClips) +
                            " nagrania w toku; to zdarzenie bez nagrania.");
        return {};
    }
    // With a pre-roll of 3, an event at 100.0 asks for a key frame at or before 96.75.
    const double start = event_start - pre_roll_ - kReaderLead;
    std::optional<std::uint64_t> first = ring_.key_at_or_before(start);
    // No key frame that early (the ring has not filled yet): the oldest key frame there is.
    if (!first) first = ring_.key_at_or_before(1e300);
    if (!first) {
        media::console_line("Nagranie zdarzenia: kamera nie przysłała jeszcze klatki kluczowej; zdarzenie bez nagrania.");
        return {};
    }
    // Creating the file can be slow, and unit() would have to wait for the lock meanwhile.
    lock.unlock();
    const std::optional<std::string> path = new_clip_path(folder, name);
    if (!path) return {};
    lock.lock();
    auto clip = std::make_unique<Clip>();
    clip->path = *path;
    clip->width = width;
    clip->height = height;
    clip->first = clip->next = *first;
    if (const motion::RingUnit* u = ring_.at(*first)) clip->first_time = u->time;
    // write_some() gives this pin back by the same index, so it must equal `next`.
    ring_.pin(*first);
    clips_.push_back(std::move(clip));
    lock.unlock();
    wake_.notify_one();
    return *path;
}

void ClipRecorder::motion_ended(double last_motion) {
    std::lock_guard lock(mutex_);
    // A clip whose end is already set keeps it. Last motion at 50 with a post-roll of 5 gives the
    // end 55.
    for (auto& clip : clips_)
        if (!clip->end) clip->end = last_motion + post_roll_;
}

void ClipRecorder::set_on_finished(std::function<void(const std::string&, double)> done) {
    std::lock_guard lock(mutex_);
    on_finished_ = std::move(done);
}

std::size_t ClipRecorder::ring_bytes() const {
    std::lock_guard lock(mutex_);
    return ring_.bytes();
}

int ClipRecorder::clips_under_way() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(clips_.size());
}

void ClipRecorder::finish_all(std::chrono::milliseconds limit) {
    PacketTap::shared().remove_sink(this);
    {
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor's after an explicit one, finds the writer joined
        // and has nothing to do.
        if (stopping_ && !writer_.joinable()) return;
        const double now = seconds_of(Clock::now());
        // Ends still ahead are pulled back to now; one already past stays, so its later units
        // remain out of the file.
        for (auto& clip : clips_)
            if (!clip->end || *clip->end > now) clip->end = now;
        stopping_ = true;
    }
    wake_.notify_all();
    // The writer writes what came up to now, closes every clip and ends. Past `limit` (a disk
    // that hangs) it writes nothing more and only closes them.
    {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_for(lock, limit, [this] { return clips_.empty(); })) abandon_ = true;
    }
    if (writer_.joinable()) writer_.join();
}

// Entered and left with the lock held, but released in between for the disk. Returns true when the
// clip has nothing more to come and can be closed.
bool ClipRecorder::write_some(Clip& clip, std::unique_lock<std::mutex>& lock) {
    // Copies of the units not yet written, taken under the lock and written outside it.
    std::vector<motion::RingUnit> batch;
    bool done = false;
    const std::uint64_t pinned = clip.next;
    while (clip.next < ring_.next_index()) {
        const motion::RingUnit* u = ring_.at(clip.next);
        if (!u) {
            clip.missed = true;  // the byte bound dropped it
            ++clip.next;
            continue;
        }
        // `next` stays on this unit, which lies beyond the end and is not copied.
        if (clip.end && u->time > *clip.end) {
            done = true;
            break;
        }
        batch.push_back(*u);
        ++clip.next;
    }
    // Without a later unit the loop above never sees the end pass, so the clock decides: an end at
    // 55 finishes the clip once the clock is past 56.
    if (clip.end && seconds_of(Clock::now()) > *clip.end + 1.0) done = true;  // the camera went quiet
    if (stopping_) done = true;
    if (abandon_) batch.clear();
    // Copied while locked, since the reader's thread may replace both during the writing.
    const RtpDepacketizer::Codec codec = codec_;
    const std::vector<std::uint8_t> sets = parameter_sets_;
    lock.unlock();
    for (motion::RingUnit& u : batch) {
        // A failed clip stays listed until its end: its units are still taken from the ring but
        // not written, and run_writer() then removes the file.
        if (clip.failed) break;
        if (!clip.format) {
            // The first unit is a key frame; with the parameter sets in front when it lacks them.
            if (!has_parameter_sets(codec, u.data)) u.data.insert(u.data.begin(), sets.begin(), sets.end());
            const std::vector<std::uint8_t> extradata = parameter_sets_of(codec, u.data);
            if (!clip.open(codec, extradata)) {
                clip.failed = true;
                break;
            }
        }
        if (!clip.write(u.data, u.key, u.time)) clip.failed = true;
        clip.last_time = u.time;
    }
    lock.lock();
    // Moves the pin from where this pass began to where the next one will start; a finished clip
    // leaves none behind.
    ring_.unpin(pinned);
    if (!done) ring_.pin(clip.next);
    return done;
}

void ClipRecorder::run_writer() {
    std::unique_lock lock(mutex_);
    while (true) {
        // A notification sent while the writer is busy is lost, so the timeout brings the next
        // pass within 100 ms. It also lets a clip end when no units arrive.
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        for (std::size_t i = 0; i < clips_.size();) {
            // The reference survives the unlocked part of write_some(): begin() may grow the
            // vector then, but that moves the pointers, not the clips.
            Clip& clip = *clips_[i];
            if (!write_some(clip, lock)) {
                ++i;
                continue;
            }
            // Taken out of the list before unlocking. The next clip slides into position i, so i
            // is not advanced.
            std::unique_ptr<Clip> finished = std::move(clips_[i]);
            clips_.erase(clips_.begin() + static_cast<std::ptrdiff_t>(i));
            auto done = on_finished_;
            lock.unlock();
            // Has to be read before close(), which sets `format` to null. A clip that never got a
            // unit counts as failed too, and its empty file is removed.
            const bool failed = finished->failed || !finished->format;
            finished->close();
            const double seconds = finished->last_time - finished->first_time;
            const std::string path = finished->path;
            finished.reset();
            if (failed) {
                std::error_code ec;
                std::filesystem::remove(path, ec);
                media::console_line("Nagranie zdarzenia nie powiodło się: " + path);
            } else if (done) {
                // Called without the lock, so the callback may call back into the recorder.
                done(path, seconds);
            }
            lock.lock();
        }
        if (clips_.empty()) finished_.notify_all();
        if (stopping_ && clips_.empty()) return;
    }
}

}  // namespace kavrel

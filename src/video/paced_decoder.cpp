/*
 * Decodes a camera's access units one after another and swaps the decoder at a key frame when
 * decoding falls behind or has room to spare. Each unit passes through the wait measurement, then
 * a possible change of decoder, then the decoder itself; the measured times go to the pacer last,
 * so a change it asks for takes effect with a later unit at the earliest. Environment settings,
 * read once, can switch the pacing off or slow the decoding down.
 */
#include "video/paced_decoder.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kavrel {

namespace {

struct Knobs {
    bool pacing = true;
    std::int64_t slowdown_us = 0;
    std::int64_t slowdown_pictures = -1;
};

// Falls back when the variable is unset, empty, negative or has anything after the digits: "250"
// gives 250, "250ms" the fallback.
std::int64_t number_from(const char* name, std::int64_t otherwise) {
    const char* text = std::getenv(name);
    if (!text || !*text) return otherwise;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return *end == '\0' && value >= 0 ? value : otherwise;
}

const Knobs& knobs() {
    static const Knobs read = [] {
        Knobs k;
        const char* pacing = std::getenv("KAVREL_DECODE_PACING");
        k.pacing = !(pacing && std::string(pacing) == "off");
        // Capped at 10 s a picture, so a huge number can't overflow later.
        k.slowdown_us = std::min<std::int64_t>(number_from("KAVREL_DECODE_SLOWDOWN_US", 0), 10'000'000);
        k.slowdown_pictures = number_from("KAVREL_DECODE_SLOWDOWN_PICTURES", -1);
        return k;
    }();
    return read;
}

// Frame threads help only with a second core to run on.
int top_level() {
    if (!knobs().pacing) return 0;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Counts the cores this process may run on, not those of the machine; if the call fails, two
    // are assumed and pacing stays available.
    const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
    return count >= 2 ? 2 : 0;
}

Micros steady_now() {
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch());
}

// A level is the delay in pictures, and n frame threads hold back n - 1: level 1 gives 2 threads,
// level 2 gives 3, level 0 none.
int threads_at(int level) { return level > 0 ? level + 1 : 0; }

}  // namespace

PacedDecoder::PacedDecoder(RtpDepacketizer::Codec codec, std::vector<std::uint8_t> parameter_sets)
    : codec_(codec), parameter_sets_(std::move(parameter_sets)), pacer_(top_level()),
      slowed_left_(knobs().slowdown_us > 0 ? knobs().slowdown_pictures : 0) {
    decoder_ = make_decoder(0);
}

std::unique_ptr<AccessUnitDecoder> PacedDecoder::make_decoder(int level) const {
    auto decoder = std::make_unique<AccessUnitDecoder>(
        codec_ == RtpDepacketizer::Codec::H265 ? AccessUnitDecoder::Codec::H265 : AccessUnitDecoder::Codec::H264,
        std::vector<std::uint8_t>{},
        AccessUnitDecoder::Threads{.frame_threads = threads_at(level), .slowdown_hook = knobs().slowdown_us > 0});
    // Also true for -1, so a replacement decoder is slowed like the one before it.
    if (slowed_left_ != 0) decoder->set_slowdown(Micros(knobs().slowdown_us));
    return decoder;
}

int PacedDecoder::frame_threads() const { return threads_at(pacer_.level()); }

void PacedDecoder::change_to(int level, Micros now, const std::function<void(Frame)>& on_picture) {
    // Made before the old one is touched: if this throws, the old decoder and the pacer's level
    // stay as they were.
    auto next = make_decoder(level);
    // Hands on the pictures still held in the frame threads, which precede the key frame; dropping
    // the decoder without this would lose them.
    decoder_->drain(on_picture);
    decoder_ = std::move(next);
    const int from = pacer_.level();
    if (level > from) {
        std::printf("Live view: decoding fell behind the camera (pictures waited %lld ms before decoding); "
                    "decoding on %d frame threads from this key frame on (a fixed delay of %d picture%s)\n",
                    static_cast<long long>(pacer_.behind_by().count() / 1000), threads_at(level), level,
                    level == 1 ? "" : "s");
    } else if (level == 0) {
        std::printf("Live view: the decoder kept up with room to spare for %lld s; decoding each picture as it "
                    "arrives again from this key frame on\n",
                    static_cast<long long>(pacer_.calm_for().count() / 1'000'000));
    } else {
        std::printf("Live view: the decoder kept up with room to spare for %lld s; decoding on %d frame threads "
                    "from this key frame on\n",
                    static_cast<long long>(pacer_.calm_for().count() / 1'000'000), threads_at(level));
    }
    std::fflush(stdout);
    // Comes last because the messages above still need the old level and the pacer's figures.
    pacer_.applied(level, now);
}

void PacedDecoder::decode(std::span<const std::uint8_t> unit, std::uint32_t rtp_timestamp,
                          const std::function<void(Frame)>& on_picture) {
    const Micros now = steady_now();
    const Micros wait = wait_.on_picture(rtp_timestamp, now);
    std::span<const std::uint8_t> to_decode = unit;
    if (std::vector<std::uint8_t> sets = leading_parameter_sets(codec_, unit); !sets.empty())
        stream_sets_ = std::move(sets);
    // A new decoder has no reference pictures, so the change waits for an IDR unit; until then the
    // old decoder carries on.
    if (pacer_.wanted() != pacer_.level() && is_idr_unit(codec_, unit)) {
        change_to(pacer_.wanted(), now, on_picture);
        // The new decoder starts with the parameter sets the stream may not repeat: the session
        // description's, then the latest the stream brought.
        key_unit_.assign(parameter_sets_.begin(), parameter_sets_.end());
        key_unit_.insert(key_unit_.end(), stream_sets_.begin(), stream_sets_.end());
        key_unit_.insert(key_unit_.end(), unit.begin(), unit.end());
        to_decode = key_unit_;
    }
    if (slowed_left_ > 0 && --slowed_left_ == 0) decoder_->set_slowdown(Micros(0));
    const auto begin = std::chrono::steady_clock::now();
    decoder_->decode(to_decode.data(), to_decode.size(), on_picture);
    const auto took = std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - begin);
    const Micros in_decoder = decoder_->last_decode_time();
    // One thread does the handler's work too (the screen copy) for each picture.
    const Micros thread_time = pacer_.level() == 0 ? in_decoder : decoder_->last_picture_time();
    // Adds the time spent outside the decoder, in the handler: 30 ms of thread time, with 35 ms
    // taken and 30 ms in the decoder, gives 35 ms. A zero thread time stays zero, so handler time
    // alone is not reported as a picture's cost.
    const Micros picture_time = thread_time > Micros(0) ? thread_time + std::max(Micros(0), took - in_decoder) : Micros(0);
    pacer_.on_picture({now, wait, in_decoder, wait_.stream_time(), picture_time});
}

}  // namespace kavrel

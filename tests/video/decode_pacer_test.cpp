// When the reader decodes another way: the wait measured from the camera's clock, the key
// units a new decoder can start at, and the pacer's hysteresis on a model of the decoder
// (pictures every 40 ms, a key frame every 50, one thread or frame threads sharing the work).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "video/decode_pacer.h"

namespace {

using namespace kavrel;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Micros ms(double value) { return Micros(static_cast<std::int64_t>(value * 1000)); }

TEST(DecodeWait, ReadsHowLongEachPictureWaitedAgainstTheCamerasClock) {
    struct Case {
        std::string name;
        std::vector<std::uint32_t> stamps;  // 90 kHz
        std::vector<double> nows_ms;
        std::vector<double> waits_ms;
    };
    const std::vector<Case> cases = {
        {"on time", {0, 3600, 7200, 10800}, {100, 140, 180, 220}, {0, 0, 0, 0}},
        {"one late, then on time", {0, 3600, 7200, 10800}, {100, 140, 210, 220}, {0, 0, 30, 0}},
        {"early picture becomes the baseline", {0, 3600, 7200}, {100, 130, 170}, {0, 0, 0}},
        {"falling behind", {0, 3600, 7200, 10800, 14400}, {100, 150, 200, 250, 300}, {0, 10, 20, 30, 40}},
        // The camera's clock 1 ms a second slower than ours: the baseline creeps with it.
        {"slow camera clock", {0, 90000, 180000, 270000}, {0, 1001, 2002, 3003}, {0, 0, 0, 0}},
        {"wraps around", {0xffffff00u, 0xffffff00u + 3600, 3600 - 256 + 3600}, {0, 40, 80}, {0, 0, 0}},
        // Sent out of order (a B-frame after the picture it refers to): waits for nothing.
        {"out of order", {0, 10800, 3600, 7200, 14400}, {0, 40, 41, 42, 80}, {0, 0, 1, 2, 0}},
        {"a jump back starts anew", {900000, 903600, 0, 3600}, {0, 40, 500, 540}, {0, 0, 0, 0}},
        {"a jump ahead starts anew", {0, 3600, 3600 + 90000 * 11, 3600 + 90000 * 11 + 3600}, {0, 40, 80, 120},
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        DecodeWait wait;
        for (std::size_t i = 0; i < c.stamps.size(); ++i)
            // Within the baseline's creep of 1 ms a second.
            EXPECT_NEAR(wait.on_picture(c.stamps[i], ms(c.nows_ms[i])).count() / 1000.0, c.waits_ms[i], 0.3)
                << c.name << ", picture " << i;
    }
}

TEST(DecodePacer, KeyUnitsAreTheIdrPicturesOfEitherCodec) {
    struct Case {
        std::string name;
        RtpDepacketizer::Codec codec;
        Bytes unit;
        bool key;
    };
    const auto H264 = RtpDepacketizer::Codec::H264;
    const auto H265 = RtpDepacketizer::Codec::H265;
    const std::vector<Case> cases = {
        {"H.264 SPS, PPS, IDR", H264, {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 0x88}, true},
        {"H.264 P slice", H264, {0, 0, 0, 1, 0x41, 0x9a, 0, 0, 3, 1}, false},
        {"H.264 SEI then P", H264, {0, 0, 0, 1, 0x06, 5, 0, 0, 0, 1, 0x21, 0x9a}, false},
        {"H.264 non-reference IDR type bits only", H264, {0, 0, 1, 0x25, 0x88}, true},
        {"H.265 VPS, SPS, PPS, IDR_W_RADL", H265,
         {0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42, 1, 0, 0, 0, 1, 0x44, 1, 0, 0, 0, 1, 0x26, 1, 0xaf}, true},
        {"H.265 IDR_N_LP", H265, {0, 0, 1, 0x28, 1, 0xaf}, true},
        {"H.265 CRA is not where a new decoder keeps every picture", H265, {0, 0, 1, 0x2a, 1, 0xaf}, false},
        {"H.265 trailing picture", H265, {0, 0, 0, 1, 0x02, 1, 0xd0}, false},
        {"empty", H264, {}, false},
        {"a start code cut short", H264, {0, 0, 1}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_idr_unit(c.codec, c.unit), c.key) << c.name;
}

TEST(DecodePacer, TheParameterSetsInFrontOfAPictureAreKeptForADecoderStartedLater) {
    struct Case {
        std::string name;
        RtpDepacketizer::Codec codec;
        Bytes unit;
        Bytes sets;
    };
    const auto H264 = RtpDepacketizer::Codec::H264;
    const auto H265 = RtpDepacketizer::Codec::H265;
    const std::vector<Case> cases = {
        {"H.264 AUD, SPS, PPS, SEI, IDR", H264,
         {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x06, 5, 0, 0, 1, 0x65, 0x88},
         {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3}},
        {"H.264 P slice only", H264, {0, 0, 0, 1, 0x41, 0x9a}, {}},
        // A parameter set behind the first slice belongs to what comes after.
        {"H.264 SPS after the slice", H264, {0, 0, 0, 1, 0x41, 0x9a, 0, 0, 0, 1, 0x67, 1}, {}},
        {"H.265 VPS, SPS, PPS, IDR", H265,
         {0, 0, 0, 1, 0x40, 1, 7, 0, 0, 0, 1, 0x42, 1, 8, 0, 0, 0, 1, 0x44, 1, 9, 0, 0, 0, 1, 0x26, 1, 0xaf},
         {0, 0, 0, 1, 0x40, 1, 7, 0, 0, 0, 1, 0x42, 1, 8, 0, 0, 0, 1, 0x44, 1, 9}},
        {"H.265 trailing picture", H265, {0, 0, 0, 1, 0x02, 1, 0xd0}, {}},
        {"empty", H264, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(leading_parameter_sets(c.codec, c.unit), c.sets) << c.name;
}

// The reader on a model machine: pictures arrive every 40 ms; one picture takes `cost(t)` of
// wall time to decode; at level n its n + 1 frame threads share the work (the reader waits
// only for what is left beyond n pictures' time); a level wanted is taken at the next key frame.
struct ModelRun {
    std::vector<std::pair<double, int>> changes;  // (seconds, level)
    int level_at(double seconds) const {
        int level = 0;
        for (const auto& [t, l] : changes)
            if (t <= seconds) level = l;
        return level;
    }
    Micros worst_wait{0};
};

ModelRun simulate(const std::function<double(double)>& cost_ms, double seconds, int top_level = 2,
             const std::function<double(double)>& stall_until = {}) {
    DecodePacer pacer(top_level);
    DecodeWait waits;
    ModelRun run;
    double free_at = 0;  // when the decoder can begin the next picture (ms)
    const int pictures = static_cast<int>(seconds * 25);
    for (int i = 0; i < pictures; ++i) {
        double arrival = i * 40.0;
        if (stall_until) arrival = std::max(arrival, stall_until(arrival));
        const double begin = std::max(arrival, free_at);
        const double cost = cost_ms(begin / 1000);
        if (i % 50 == 0 && pacer.wanted() != pacer.level()) {
            pacer.applied(pacer.wanted(), ms(begin));
            run.changes.emplace_back(begin / 1000, pacer.level());
        }
        const int threads = pacer.level() + 1;
        const double in_decoder = std::max(0.05, cost - pacer.level() * 40.0);
        free_at = begin + (threads == 1 ? cost : cost / threads);
        const Micros wait = waits.on_picture(static_cast<std::uint32_t>(i * 3600), ms(begin));
        run.worst_wait = std::max(run.worst_wait, wait);
        pacer.on_picture({ms(begin), wait, ms(in_decoder), waits.stream_time(), ms(cost)});
    }
    return run;
}

TEST(DecodePacer, ACalmDecoderNeverChangesWhateverItsJitter) {
    struct Case {
        std::string name;
        std::function<double(double)> cost;
        std::function<double(double)> stall_until;
    };
    const std::vector<Case> cases = {
        {"1080p calm", [](double) { return 4.0; }, {}},
        {"2160p calm with slow key frames", [](double t) { return static_cast<int>(t * 25) % 50 == 0 ? 45.0 : 11.0; },
         {}},
        {"close to the picture interval", [](double t) { return static_cast<int>(t * 25) % 3 ? 30.0 : 45.0; }, {}},
        // The network held everything back for a second, then the pictures came at once: the
        // backlog drains by itself.
        {"a burst after a stall", [](double) { return 10.0; },
         [](double arrival) { return arrival >= 5000 && arrival < 6000 ? 6000.0 : arrival; }},
        {"a burst after a stall, slow decoder", [](double) { return 28.0; },
         [](double arrival) { return arrival >= 5000 && arrival < 6000 ? 6000.0 : arrival; }},
    };
    for (const Case& c : cases) {
        const ModelRun run = simulate(c.cost, 60, 2, c.stall_until);
        EXPECT_TRUE(run.changes.empty()) << c.name << ": first change to " << run.changes.front().second << " at "
                                         << run.changes.front().first << " s";
    }
}

TEST(DecodePacer, FallingBehindTakesFrameThreadsAndTheWayBackOnceThereIsRoom) {
    struct Case {
        std::string name;
        std::function<double(double)> cost;
        int top_level;
        double seconds;
        std::vector<std::pair<double, int>> levels;  // level expected at these times
        int most_changes;
        double worst_wait_ms;  // the wait never grows beyond this
    };
    const std::vector<Case> cases = {
        // Up after a second of growing waits, at the next key frame (2 s apart, later when the
        // pictures wait): picture 50 begins 2.75 s in at 55 ms a picture.
        {"slow for good", [](double) { return 55.0; }, 2, 300, {{2.7, 0}, {2.8, 1}, {299, 1}}, 1, 1000},
        // Straight to as many threads as keep each picture within 0.8 of the interval.
        {"slower than two threads can take", [](double) { return 95.0; }, 2, 120, {{4.7, 0}, {5, 2}, {119, 2}}, 1,
         2800},
        // Two threads turn out too few (the load grew): one more at the next key frame.
        {"slower still later", [](double t) { return t < 30 ? 55.0 : 95.0; }, 2, 120, {{2.8, 1}, {29, 1}, {119, 2}}, 2,
         3000},
        {"two threads at most", [](double) { return 95.0; }, 1, 60, {{5, 1}, {59, 1}}, 1, 1e9},
        {"never, when not allowed", [](double) { return 55.0; }, 0, 60, {{59, 0}}, 0, 1e9},
        // Slow for 20 s, then fast: back to one thread once two held 10 s in calm, at a key frame.
        {"room again", [](double t) { return t < 20 ? 55.0 : 8.0; }, 2, 60, {{2.8, 1}, {19, 1}, {24.5, 0}, {59, 0}},
         2, 1000},
        // Just too slow: a backlog that would drain in minutes counts as falling behind. Two
        // threads then leave the reader idle as if one had room, but a picture takes one of
        // them longer than 0.6 of the interval: no way back.
        {"barely too slow", [](double) { return 41.0; }, 2, 120, {{5, 1}, {119, 1}}, 1, 1000},
        // Two threads would do again, one would not: one level down, no further.
        {"less slow again", [](double t) { return t < 30 ? 55.0 : t < 60 ? 95.0 : 45.0; }, 2, 120,
         {{29, 1}, {59, 2}, {119, 1}}, 3, 3000},
        {"room by a little", [](double t) { return t < 20 ? 55.0 : 23.0; }, 2, 60, {{2.8, 1}, {30, 0}}, 2, 1000},
        {"not room enough", [](double t) { return t < 20 ? 55.0 : 25.0; }, 2, 60, {{2.8, 1}, {59, 1}}, 1, 1000},
    };
    for (const Case& c : cases) {
        const ModelRun run = simulate(c.cost, c.seconds, c.top_level);
        std::string seen;
        for (const auto& [t, level] : run.changes) seen += " " + std::to_string(t) + " s: " + std::to_string(level);
        SCOPED_TRACE(c.name + ", changes:" + seen);
        for (const auto& [t, level] : c.levels) EXPECT_EQ(run.level_at(t), level) << c.name << " at " << t << " s";
        EXPECT_LE(static_cast<int>(run.changes.size()), c.most_changes) << c.name;
        EXPECT_LE(run.worst_wait, ms(c.worst_wait_ms)) << c.name;
    }
}

TEST(DecodePacer, EachWayBackThatFailsWaitsTwiceAsLongBeforeTheNext) {
    // The machine stays slow, but two threads leave the decoder idle between pictures, as if it
    // had room, and the decoder cannot tell a picture's time (H.265): each try of one thread
    // falls behind again, and the holds grow 10, 20, 40, ... s.
    DecodePacer pacer(1);
    Micros now{0};
    const auto feed = [&](Micros wait, Micros in_decoder, Micros stream) {
        pacer.on_picture({now, wait, in_decoder, stream});
        now += 40ms;
    };
    std::vector<Micros> holds;
    Micros stream{0};
    for (int attempt = 0; attempt < 5; ++attempt) {
        // One thread: falls behind by 15 ms a picture.
        Micros wait{0};
        while (pacer.wanted() == 0) {
            feed(wait, 55ms, stream);
            wait += 15ms;
            stream += 40ms;
            ASSERT_LT(now, Micros(std::chrono::hours(1)));
        }
        pacer.applied(1, now);
        holds.push_back(pacer.hold());
        const Micros up_at = now;
        while (pacer.wanted() == 1) {
            feed(Micros(0), 1ms, stream);
            stream += 40ms;
        }
        EXPECT_GE(now - up_at, pacer.hold()) << "attempt " << attempt;
        pacer.applied(0, now);
    }
    EXPECT_EQ(holds, (std::vector<Micros>{10s, 20s, 40s, 80s, 160s}));

    // Falling behind long after the last way back starts the holds anew.
    for (int i = 0; i < 2000; ++i) {
        feed(Micros(0), 5ms, stream);
        stream += 40ms;
    }
    Micros wait{0};
    while (pacer.wanted() == 0) {
        feed(wait, 55ms, stream);
        wait += 15ms;
        stream += 40ms;
    }
    pacer.applied(1, now);
    EXPECT_EQ(pacer.hold(), 10s);
}

}  // namespace

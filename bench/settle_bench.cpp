// The settle detector's cost per frame while the tour waits for the picture to settle: the
// grey thumbnail of a decoded frame (from its luma plane, as the live view's frames are) and
// the comparison with the one before. Google Benchmark:
//   settle_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <memory>

#include "video/frame.h"
#include "video/frame_tap.h"
#include "presets/settle_detector.h"

namespace {

// An I420 picture of noise (no cache-friendly flat areas), as a decoder hands it on.
kavrel::Frame noise_frame(int width, int height) {
    cv::Mat i420(height * 3 / 2, width, CV_8UC1);
    cv::randu(i420, 0, 256);
    return kavrel::Frame::from_i420(i420, width, height);
}

void ThumbnailAndCompare(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    // Two different pictures in turn, so each thumbnail is made afresh.
    const kavrel::Frame frames[2] = {noise_frame(width, height), noise_frame(width, height)};
    kavrel::SettleDetector detector(0.0, kavrel::SettleRules{.already_there = 1e18, .give_up = 1e18});
    double now = 0;
    int i = 0;
    for (auto _ : state) {
        const kavrel::Thumbnail t = kavrel::frame_thumbnail(frames[i ^= 1]);
        benchmark::DoNotOptimize(detector.feed(t, now += 0.04));
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " I420");
}
BENCHMARK(ThumbnailAndCompare)->Args({1920, 1080})->Args({3840, 2160})->Args({640, 360})->Unit(benchmark::kMicrosecond);

// A frame that came as BGR (the OpenCV reader): the thumbnail reads its green bytes.
void ThumbnailOfBgr(benchmark::State& state) {
    cv::Mat bgr(1080, 1920, CV_8UC3);
    cv::randu(bgr, 0, 256);
    const kavrel::Frame frame = kavrel::Frame::from_bgr(bgr);
    for (auto _ : state) benchmark::DoNotOptimize(kavrel::frame_thumbnail(frame));
}
BENCHMARK(ThumbnailOfBgr)->Unit(benchmark::kMicrosecond);

// The live view's side while nobody waits: the offer to a closed tap.
void OfferToAClosedTap(benchmark::State& state) {
    kavrel::FrameTap tap;
    const kavrel::Frame frame = noise_frame(640, 360);
    for (auto _ : state) tap.offer(frame);
}
BENCHMARK(OfferToAClosedTap);

}  // namespace

BENCHMARK_MAIN();

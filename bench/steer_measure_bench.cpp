// Point and steer's measurement per picture, on the measuring thread while a gesture runs: the
// small grey copy of a decoded 1080p picture, its shift against the one before (phase
// correlation), and its scale (during a zoom); and the live view's side while no gesture runs,
// the offer to a meter that is not measuring. Google Benchmark:
//   steer_measure_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "steer/picture_motion.h"
#include "video/frame.h"

namespace {

// A picture with detail at every scale (noise, smoothed), I420 as the decoder gives it.
kavrel::Frame textured_frame(int shift) {
    cv::Mat luma(1080, 1920, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(luma, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(luma, luma, cv::Size(0, 0), 3);
    cv::Mat i420(1080 * 3 / 2, 1920, CV_8UC1, cv::Scalar(128));
    luma(cv::Rect(shift, 0, 1920 - 64, 1080)).copyTo(i420(cv::Rect(0, 0, 1920 - 64, 1080)));
    return kavrel::Frame::from_i420(i420, 1920, 1080);
}

void GreyCopy(benchmark::State& state) {
    const kavrel::Frame frame = textured_frame(0);
    for (auto _ : state) benchmark::DoNotOptimize(kavrel::steer::motion_picture(frame));
}
BENCHMARK(GreyCopy)->Unit(benchmark::kMicrosecond);

void Shift(benchmark::State& state) {
    const cv::Mat a = kavrel::steer::motion_picture(textured_frame(0));
    const cv::Mat b = kavrel::steer::motion_picture(textured_frame(20));
    for (auto _ : state) benchmark::DoNotOptimize(kavrel::steer::measure_shift(a, b));
}
BENCHMARK(Shift)->Unit(benchmark::kMicrosecond);

void Scale(benchmark::State& state) {
    const cv::Mat a = kavrel::steer::motion_picture(textured_frame(0));
    const cv::Mat b = kavrel::steer::motion_picture(textured_frame(4));
    for (auto _ : state) benchmark::DoNotOptimize(kavrel::steer::measure_log_scale(a, b));
}
BENCHMARK(Scale)->Unit(benchmark::kMicrosecond);

void OfferWhileNotMeasuring(benchmark::State& state) {
    kavrel::steer::PictureMotionMeter meter([](const kavrel::steer::Measurement&) {});
    const kavrel::Frame frame = textured_frame(0);
    for (auto _ : state) meter.offer(frame);
}
BENCHMARK(OfferWhileNotMeasuring)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();

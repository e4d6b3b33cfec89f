// Motion detection's cost per picture, on the worker that watches the decoded pictures: our
// own differencing (the 64x36 grey thumbnail of the luma plane, then the detector) against
// OpenCV's background subtraction (MOG2 and KNN) on a downscaled grey picture, at 1080p and
// 2160p. CPU time per picture (the worker's own). Google Benchmark:
//   motion_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>

#include <vector>

#include "motion/motion_detector.h"
#include "presets/settle_detector.h"
#include "video/frame.h"
#include "video/frame_tap.h"

namespace {

// A textured I420 picture with a moving block, so that every picture differs and the
// detector does its whole work (changed pixels, background update).
struct Pictures {
    Pictures(int width, int height) {
        for (int k = 0; k < 2; ++k) {
            cv::Mat i420(height * 3 / 2, width, CV_8UC1);
            cv::randu(i420, 0, 256);
            cv::GaussianBlur(i420, i420, cv::Size(31, 31), 0);
            i420(cv::Rect(k * width / 4, height / 4, width / 8, height / 3)).setTo(10);
            frames[k] = kavrel::Frame::from_i420(i420, width, height);
        }
    }
    kavrel::Frame frames[2];
};

void OwnDifferencing(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    Pictures pictures(width, height);
    kavrel::motion::MotionDetector detector;
    double now = 0;
    int i = 0;
    for (auto _ : state) {
        const kavrel::Thumbnail t = kavrel::frame_thumbnail(pictures.frames[i ^= 1]);
        benchmark::DoNotOptimize(detector.feed(t, now += 0.04));
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " thumbnail 64x36 + detector");
}
BENCHMARK(OwnDifferencing)->Args({1920, 1080})->Args({3840, 2160})->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The same over 24 pictures in turn (72 MB at 1080p, more than the caches hold), as the worker
// meets them: decoded on another core a moment before. From the whole picture, and from the
// screen copy the reader makes of each picture (840x580), which the worker reads in the program.
void OwnDifferencingColdPictures(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool screen = state.range(2) != 0;
    std::vector<kavrel::Frame> frames;
    for (int k = 0; k < 12; ++k) {
        Pictures p(width, height);
        for (kavrel::Frame& f : p.frames) {
            if (screen)
                f.set_screen_copy(kavrel::Frame::scale_for_screen(*f.i420_planes(), width, height, cv::Size(840, 580)));
            frames.push_back(f);
        }
    }
    kavrel::motion::MotionDetector detector;
    double now = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const kavrel::Frame& f = frames[i++ % frames.size()];
        int w = 0, h = 0, stride = 0;
        const std::uint8_t* luma = screen ? f.screen_luma(w, h, stride) : nullptr;
        const kavrel::Thumbnail t = luma ? kavrel::grey_thumbnail(luma, w, h, static_cast<std::size_t>(stride), 1)
                                         : kavrel::frame_thumbnail(f);
        benchmark::DoNotOptimize(detector.feed(t, now += 0.04));
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + (screen ? " from the screen copy" : " from the picture"));
}
BENCHMARK(OwnDifferencingColdPictures)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The detector alone on a thumbnail already made.
void DetectorOnly(benchmark::State& state) {
    Pictures pictures(640, 360);
    const kavrel::Thumbnail t[2] = {kavrel::frame_thumbnail(pictures.frames[0]),
                                    kavrel::frame_thumbnail(pictures.frames[1])};
    kavrel::motion::MotionDetector detector;
    double now = 0;
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(detector.feed(t[i ^= 1], now += 0.04));
}
BENCHMARK(DetectorOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// OpenCV: the luma plane downscaled (area-free nearest/bilinear resize, its cheapest way to a
// small grey picture) to `small` width, then a background subtractor's apply.
void OpenCvSubtractor(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int small_w = static_cast<int>(state.range(2));
    const bool knn = state.range(3) != 0;
    Pictures pictures(width, height);
    cv::Ptr<cv::BackgroundSubtractor> subtractor =
        knn ? cv::Ptr<cv::BackgroundSubtractor>(cv::createBackgroundSubtractorKNN(500, 400.0, false))
            : cv::Ptr<cv::BackgroundSubtractor>(cv::createBackgroundSubtractorMOG2(500, 16.0, false));
    cv::Mat small, mask;
    int i = 0;
    for (auto _ : state) {
        const kavrel::Frame& f = pictures.frames[i ^= 1];
        const auto* planes = f.i420_planes();
        const cv::Mat y(height, width, CV_8UC1, const_cast<std::uint8_t*>(planes->y),
                        static_cast<std::size_t>(planes->y_stride));
        cv::resize(y, small, cv::Size(small_w, small_w * 9 / 16), 0, 0, cv::INTER_LINEAR);
        subtractor->apply(small, mask);
        benchmark::DoNotOptimize(mask.data);
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + (knn ? " KNN at " : " MOG2 at ") +
                   std::to_string(small_w) + "x" + std::to_string(small_w * 9 / 16));
}
BENCHMARK(OpenCvSubtractor)
    ->Args({1920, 1080, 64, 0})
    ->Args({1920, 1080, 320, 0})
    ->Args({3840, 2160, 64, 0})
    ->Args({3840, 2160, 320, 0})
    ->Args({1920, 1080, 64, 1})
    ->Args({1920, 1080, 320, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

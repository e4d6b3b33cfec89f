// What the reader's thread spends per picture scaling a decoded I420 picture to the size
// shown (all three planes). 3840x2160 to 1922x1080 takes the general bilinear path at
// nearly the pixels of the exact half beside it, which has a path of its own. Google Benchmark:
//   screen_scaling_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <string>

#include "video/frame.h"

namespace {

void ScaleForScreen(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const cv::Size shown(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    cv::Mat i420(height * 3 / 2, width, CV_8UC1);
    cv::randu(i420, 0, 256);
    const kavrel::Frame frame = kavrel::Frame::from_i420(i420, width, height);
    const kavrel::Frame::I420Planes& planes = *frame.i420_planes();
    for (auto _ : state) benchmark::DoNotOptimize(kavrel::Frame::scale_for_screen(planes, width, height, shown));
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " -> " + std::to_string(shown.width) +
                   "x" + std::to_string(shown.height));
}
BENCHMARK(ScaleForScreen)
    ->Args({3840, 2160, 1920, 1080})  // a 4K camera full screen on a 1080p monitor
    ->Args({3840, 2160, 1922, 1080})  // the same through the general path
    ->Args({3840, 2160, 840, 472})    // a 4K camera in the window
    ->Args({1920, 1080, 840, 472})    // a 1080p camera in the window
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The own reader on a decoder slowed on purpose (this target's environment: each picture 50 ms
// more for its first 200 pictures, at 25 pictures a second): it falls behind, decodes on frame
// threads from a key frame on, catches up while still slowed, and once the slowdown is over goes
// back to decoding each picture as it arrives; every picture comes, in order. Loopback 127.0.17.200.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "camera/families.h"
#include "camsim_process.h"
#include "frame_code.h"
#include "stdout_capture.h"
#include "video/rtsp_frame_source.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::map<std::uint32_t, std::int64_t> sent_at(const std::filesystem::path& log) {
    std::map<std::uint32_t, std::int64_t> sent;
    std::ifstream in(log);
    std::uint32_t number = 0;
    std::int64_t ns = 0;
    while (in >> number >> ns) sent.emplace(number, ns);
    return sent;
}

TEST(PacedDecoder, ASlowDecoderTakesFrameThreadsCatchesUpAndGoesBackWithEveryPictureInOrder) {
    ASSERT_STREQ(std::getenv("KAVREL_DECODE_SLOWDOWN_US"), "50000");
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("paced-decoder-send-" + std::to_string(getpid()) + ".log");
    kavrel::testing::CamsimProcess camera(
        {.address = "127.0.17.200", .size = "640x360", .extra_args = {"--keyint", "25", "--send-log", log.string()}});
    ASSERT_TRUE(camera.start()) << camera.error();

    struct Read {
        std::uint32_t number;
        std::int64_t at_ns;
        int phase;  // 0 before the change to frame threads, 1 on them, 2 back
    };
    std::vector<Read> reads;
    std::string console_text;
    {
        kavrel::testing::StdoutCapture console;
        kavrel::RtspFrameSource source(*kavrel::generate_rtsp_url("Camhi", "127.0.17.200", "secret"),
                                       kavrel::CaptureSettings{});
        const std::atomic<bool> running{true};
        const std::regex up("decoding on [23] frame threads from this key frame on");
        const std::regex back("decoding each picture as it arrives again");
        int phase = 0;
        int after_back = 0;
        const auto deadline = Clock::now() + 90s;
        while (after_back < 25 && Clock::now() < deadline) {
            kavrel::Frame frame;
            std::string error;
            ASSERT_TRUE(source.read(frame, error, running)) << error;
            const auto at = Clock::now().time_since_epoch();
            const cv::Mat& bgr = frame.bgr();
            const auto number = camsim::decode_frame_number(bgr.data, bgr.cols, bgr.rows, bgr.step, bgr.channels());
            ASSERT_TRUE(number.has_value()) << "picture " << reads.size();
            if (phase == 0 && std::regex_search(console.text(), up)) phase = 1;
            if (phase == 1 && std::regex_search(console.text(), back)) phase = 2;
            if (phase == 2) ++after_back;
            reads.push_back({*number, std::chrono::duration_cast<std::chrono::nanoseconds>(at).count(), phase});
        }
        console_text = console.text();
    }
    ASSERT_EQ(reads.back().phase, 2) << "no way back within 90 s; console:\n" << console_text;

    // Every picture, in order, across both changes.
    for (std::size_t i = 1; i < reads.size(); ++i) ASSERT_EQ(reads[i].number, reads[i - 1].number + 1) << "read " << i;

    // It had fallen behind before the change, and caught up on frame threads while each picture
    // still took longer than the camera's interval (the first 200 pictures).
    const auto sent = sent_at(log);
    std::filesystem::remove(log);
    const auto latency_ms = [&](const Read& r) {
        const auto it = sent.find(r.number);
        return it == sent.end() ? -1.0 : (r.at_ns - it->second) / 1e6;
    };
    double worst_before = 0;
    double best_on_threads_while_slowed = 1e9;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const double latency = latency_ms(reads[i]);
        if (latency < 0) continue;
        if (reads[i].phase == 0) worst_before = std::max(worst_before, latency);
        if (reads[i].phase == 1 && i + 20 < 200) best_on_threads_while_slowed = std::min(best_on_threads_while_slowed, latency);
    }
    EXPECT_GE(worst_before, 100.0) << console_text;
    EXPECT_LT(best_on_threads_while_slowed, 100.0) << console_text;
    EXPECT_NE(console_text.find("pictures waited"), std::string::npos) << console_text;
    EXPECT_NE(console_text.find("kept up with room to spare"), std::string::npos) << console_text;
}

}  // namespace

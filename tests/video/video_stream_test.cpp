// VideoStream against the simulated camera: real RTSP on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <vector>
#include <optional>
#include <thread>

#include "camera/families.h"
#include "video/video_stream.h"
#include "camsim_process.h"
#include "frame_code.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::VideoStream;
using kavrel::testing::CamsimOptions;
using kavrel::testing::CamsimProcess;

std::optional<kavrel::Frame> wait_for_frame(VideoStream& stream, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto frame = stream.get_frame()) return frame;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

std::optional<uint32_t> frame_number(const kavrel::Frame& frame) {
    const cv::Mat& bgr = frame.bgr();
    return camsim::decode_frame_number(bgr.data, bgr.cols, bgr.rows, bgr.step, bgr.channels());
}

std::string url_for(const CamsimOptions& o, const std::string& password) {
    return *kavrel::generate_rtsp_url(o.family, o.address, password);
}

TEST(VideoStream, DeliversFullSizeFramesInOrderAndScalesOtherSizes) {
    for (const auto& [address, size] : {std::pair{"127.0.0.11", "1920x1080"}, std::pair{"127.0.0.12", "640x360"}}) {
        CamsimProcess camera({.address = address, .family = "Videolink", .password = "secret", .size = size});
        ASSERT_TRUE(camera.start()) << camera.error();
        VideoStream stream(url_for(camera.options(), "secret"));
        EXPECT_TRUE(stream.is_streaming());
        auto first = wait_for_frame(stream, 10s);
        ASSERT_TRUE(first.has_value()) << size;
        EXPECT_EQ(first->bgr().cols, 1920);
        EXPECT_EQ(first->bgr().rows, 1080);
        EXPECT_EQ(first->bgr().type(), CV_8UC3);

        // Frames come out oldest first: their burned-in numbers increase.
        std::optional<uint32_t> previous = frame_number(*first);
        ASSERT_TRUE(previous.has_value()) << "no frame number in the picture at " << size;
        // Scaled for the screen where it was decoded: the screen's picture is this frame's.
        EXPECT_TRUE(first->has_screen_copy());
        cv::Mat screen(580, 840, CV_8UC4);
        first->display_into_rgb32(screen);
        EXPECT_EQ(camsim::decode_frame_number(screen.data, screen.cols, screen.rows, screen.step, 4), previous);
        for (int i = 0; i < 10; ++i) {
            auto next = wait_for_frame(stream, 5s);
            ASSERT_TRUE(next.has_value());
            auto number = frame_number(*next);
            ASSERT_TRUE(number.has_value());
            EXPECT_GT(*number, *previous);
            previous = number;
        }
        stream.stop();
        EXPECT_FALSE(stream.is_streaming());
        EXPECT_FALSE(stream.get_frame().has_value() && stream.has_capture());
    }
}

// The display tells the reader the size it shows now (the full-screen view): the reader's
// copies for the screen follow from the next pictures on; at the picture's own size none is made.
TEST(VideoStream, TheReaderScalesForTheSizeShownNow) {
    CamsimProcess camera({.address = "127.0.25.20", .family = "Camhi", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    VideoStream stream(url_for(camera.options(), "secret"));
    auto frame = wait_for_frame(stream, 10s);
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(frame->has_screen_copy());  // 840x580
    // Until the pictures queued before the change have gone by.
    auto next_with_copy = [&](bool copy) {
        for (int i = 0; i < 40; ++i) {
            frame = wait_for_frame(stream, 5s);
            if (!frame) return false;
            if (frame->has_screen_copy() == copy) return true;
        }
        return false;
    };
    stream.set_shown_size(640, 360);
    ASSERT_TRUE(next_with_copy(false));
    for (int i = 0; i < 5; ++i) {
        frame = wait_for_frame(stream, 5s);
        ASSERT_TRUE(frame.has_value());
        EXPECT_FALSE(frame->has_screen_copy());
    }
    // Drawn at its own size straight from the decoded picture: the number reads back.
    cv::Mat shown(360, 640, CV_8UC4);
    frame->display_into_rgb32(shown);
    EXPECT_EQ(camsim::decode_frame_number(shown.data, shown.cols, shown.rows, shown.step, 4), frame_number(*frame));
    stream.set_shown_size(1280, 720);
    ASSERT_TRUE(next_with_copy(true));
    cv::Mat larger(720, 1280, CV_8UC4);
    frame->display_into_rgb32(larger);
    EXPECT_EQ(camsim::decode_frame_number(larger.data, larger.cols, larger.rows, larger.step, 4), frame_number(*frame));
}

TEST(VideoStream, QueueHoldsAtMostTenAndDropsTheNewest) {
    CamsimProcess camera({.address = "127.0.0.13", .family = "Camhi", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    VideoStream stream(url_for(camera.options(), "secret"));
    // Nobody takes frames: after 25 have been read, 10 wait and the rest were dropped.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (stream.stats().frames_read < 25 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(stream.stats().frames_read, 25u);
    // Take them all first (decoding them is slow in a sanitizer build), then read their numbers.
    std::vector<kavrel::Frame> queued;
    while (auto frame = stream.get_frame()) queued.push_back(*frame);
    ASSERT_GE(queued.size(), 10u);
    EXPECT_LE(queued.size(), 11u);  // the reader may queue one more between two takes
    std::vector<uint32_t> numbers;
    for (const kavrel::Frame& frame : queued) numbers.push_back(frame_number(frame).value_or(0));
    EXPECT_GE(stream.stats().frames_dropped, 10u);
    // The queued frames are the oldest ones, consecutive: the dropped were the newer.
    for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
}

TEST(VideoStream, TellsItsListenerOfEveryQueuedFrameAndNothingAfterStop) {
    CamsimProcess camera({.address = "127.0.14.20", .family = "Camhi", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    VideoStream stream(url_for(camera.options(), "secret"));
    std::atomic<int> told{0};
    stream.set_frame_listener([&] { ++told; });
    // Nobody takes frames, so the queue fills and later frames are dropped: those are not told.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (stream.stats().frames_read < 15 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    stream.stop();
    const VideoStream::Stats stats = stream.stats();
    ASSERT_GE(stats.frames_read, 15u);
    EXPECT_EQ(told.load(), static_cast<int>(stats.frames_read - stats.frames_dropped));
    EXPECT_EQ(told.load(), static_cast<int>(VideoStream::kQueueCapacity));
}

TEST(VideoStream, PasswordWithAddressCharactersSignsIn) {
    const std::string password = "p@ss:w/rd";
    CamsimProcess camera({.address = "127.0.0.14", .family = "ICSEE/XMeye", .password = password, .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    VideoStream stream(url_for(camera.options(), password));
    EXPECT_TRUE(wait_for_frame(stream, 10s).has_value());
}

TEST(VideoStream, WrongPasswordOrDeadAddressGivesNoFramesAndStopsPromptly) {
    CamsimProcess camera({.address = "127.0.0.15", .family = "Camhi", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    for (const std::string& url : {url_for(camera.options(), "wrong"),
                                   *kavrel::generate_rtsp_url("Camhi", "127.0.0.16", "secret")}) {
        VideoStream stream(url, kavrel::capture_settings_from_environment(), 200ms);
        EXPECT_FALSE(wait_for_frame(stream, 3s).has_value()) << url;
        EXPECT_GE(stream.stats().reconnects, 1u) << url;
        stream.stop();  // must return, not hang; the suite's time-out catches a hang
        EXPECT_FALSE(stream.is_streaming());
    }
}

std::size_t count_of(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos; at += line.size()) ++n;
    return n;
}

// The reason the picture does not come, kept and told once per change, whichever reader reads.
TEST(VideoStream, TellsWhyNoPictureComesOnceNotAtEveryReconnect) {
    CamsimProcess camera({.address = "127.0.19.1", .family = "Camhi", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    struct Case {
        std::string url;
        kavrel::StreamProblem problem;
        std::string line;
    };
    const Case cases[] = {
        {url_for(camera.options(), "wrong"), kavrel::StreamProblem::WrongPassword,
         "Brak obrazu z kamery: złe hasło lub login\n"},
        // Nothing listens there.
        {*kavrel::generate_rtsp_url("Camhi", "127.0.19.2", "secret"), kavrel::StreamProblem::ConnectionRefused,
         "Brak obrazu z kamery: połączenie odrzucone\n"},
    };
    for (const Case& c : cases) {
        for (const auto backend : {kavrel::CaptureBackend::Own, kavrel::CaptureBackend::GStreamer}) {
            kavrel::CaptureSettings settings;
            settings.backend = backend;
            std::string console;
            std::vector<kavrel::StreamProblem> told;
            std::mutex told_mutex;
            {
                kavrel::testing::StdoutCapture capture;
                VideoStream stream(c.url, settings, 50ms);
                stream.set_problem_listener([&](kavrel::StreamProblem p) {
                    std::lock_guard lock(told_mutex);
                    told.push_back(p);
                });
                const auto deadline = std::chrono::steady_clock::now() + 60s;
                while (stream.stats().reconnects < 10 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(20ms);
                EXPECT_GE(stream.stats().reconnects, 10u);
                EXPECT_EQ(stream.problem(), c.problem) << c.line;
                stream.stop();
                console = capture.text();
            }
            const std::string which = c.line + " with backend " + std::to_string(static_cast<int>(backend));
            EXPECT_EQ(count_of(console, c.line), 1u) << which << console;
            EXPECT_EQ(count_of(console, "Brak obrazu z kamery:"), 1u) << which << console;
            std::lock_guard lock(told_mutex);
            EXPECT_EQ(told, std::vector<kavrel::StreamProblem>{c.problem}) << which;
        }
    }
    // Pictures clear the reason.
    VideoStream stream(url_for(camera.options(), "secret"));
    ASSERT_TRUE(wait_for_frame(stream, 10s).has_value());
    EXPECT_EQ(stream.problem(), kavrel::StreamProblem::None);
}

// The address keeps the host as typed, leading zeros and all; every reader takes each part in
// decimal, as the IP check does (not octal, which would be 127.0.26.9; inet_pton refuses it).
TEST(VideoStream, EveryReaderReadsAHostWithLeadingZerosInDecimal) {
    CamsimProcess camera({.address = "127.0.26.11", .family = "Camhi", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    const std::string typed = *kavrel::generate_rtsp_url("Camhi", "127.0.26.011", "secret");
    ASSERT_EQ(typed, "rtsp://admin:secret@127.0.26.011:554/11");
    for (const auto backend :
         {kavrel::CaptureBackend::Own, kavrel::CaptureBackend::GStreamer, kavrel::CaptureBackend::FFmpeg}) {
        kavrel::CaptureSettings settings;
        settings.backend = backend;
        VideoStream stream(typed, settings, 50ms);
        const auto frame = wait_for_frame(stream, 15s);
        EXPECT_TRUE(frame && frame_number(*frame)) << "backend " << static_cast<int>(backend);
        EXPECT_EQ(stream.rtsp_url(), typed);
        stream.stop();
    }
}

TEST(VideoStream, ComesBackByItselfAfterTheCameraRestarts) {
    CamsimOptions options{.address = "127.0.0.17", .family = "Setoong", .password = "secret", .size = "640x360"};
    CamsimProcess camera(options);
    ASSERT_TRUE(camera.start()) << camera.error();
    VideoStream stream(url_for(options, "secret"));
    ASSERT_TRUE(wait_for_frame(stream, 10s).has_value());
    camera.stop();
    std::this_thread::sleep_for(1500ms);
    while (stream.get_frame()) {
    }
    ASSERT_TRUE(camera.start()) << camera.error();
    EXPECT_TRUE(wait_for_frame(stream, 20s).has_value());
    EXPECT_GE(stream.stats().reconnects, 1u);
}

TEST(VideoStream, ASilentCameraIsGivenUpAfterTheReadTimeOutAndPicturesReturnWhenItWakes) {
    CamsimProcess camera({.address = "127.0.0.18", .family = "Camhi", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    kavrel::CaptureSettings settings = kavrel::capture_settings_from_environment();
    settings.read_timeout = 1000ms;
    settings.open_timeout = 1500ms;
    VideoStream stream(url_for(camera.options(), "secret"), settings, 200ms);
    ASSERT_TRUE(wait_for_frame(stream, 10s).has_value());

    ASSERT_TRUE(camera.freeze());
    const auto read_before = stream.stats().frames_read;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (stream.stats().reconnects < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_GE(stream.stats().reconnects, 2u) << "the reader kept waiting on a silent camera; pictures read meanwhile: "
                                             << stream.stats().frames_read - read_before;
    while (stream.get_frame()) {
    }
    camera.thaw();
    EXPECT_TRUE(wait_for_frame(stream, 15s).has_value());
}

TEST(VideoStream, StopEndsAReaderWaitingOnASilentCamera) {
    CamsimProcess camera({.address = "127.0.0.19", .family = "Camhi", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    VideoStream stream(url_for(camera.options(), "secret"));
    ASSERT_TRUE(wait_for_frame(stream, 10s).has_value());
    camera.freeze();
    std::this_thread::sleep_for(300ms);
    // The reader is inside a read that would last the read time-out; stop joins it.
    stream.stop();
    EXPECT_FALSE(stream.is_streaming());
    EXPECT_FALSE(stream.has_capture());
    camera.thaw();
}

}  // namespace

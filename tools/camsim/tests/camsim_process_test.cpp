// camsim as a program, against real clients (ffmpeg, GStreamer's rtspsrc) on loopback: the ready
// line, every family's path, sign-in with an awkward password, refusal of a wrong one, the frame
// strip as a client decodes it, the send log, clip mode, a clean exit on SIGTERM, and ending with
// the process that started it.
#include "child_process.h"
#include "frame_code.h"
#include "rtsp_probe.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using camsim_test::ChildProcess;
using camsim_test::run;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Each test has its own address; the port differs per test process, so two runs of this suite
// on one machine do not meet.
const int kPort = 10000 + static_cast<int>(::getpid() % 50000);
// Letters and digits would prove nothing: these must be percent-encoded in a URL.
const std::string kPassword = "p@ss:w/rd";
const std::string kPasswordInUrl = "p%40ss%3Aw%2Frd";
constexpr auto kStartTimeout = seconds(20);
constexpr auto kClientTimeout = seconds(30);
constexpr auto kExitTimeout = seconds(5);

bool have_tool(const std::string& name) {
    return run({name, "-version"}, seconds(10)).exit_code == 0 || run({name, "--version"}, seconds(10)).exit_code == 0;
}

std::string url(const std::string& address, const std::string& path, const std::string& password = kPasswordInUrl) {
    return "rtsp://admin:" + password + "@" + address + ":" + std::to_string(kPort) + path;
}

std::optional<uint32_t> strip_in(const fs::path& picture) {
    const cv::Mat m = cv::imread(picture.string(), cv::IMREAD_COLOR);
    if (m.empty()) return std::nullopt;
    return camsim::decode_frame_number(m.data, m.cols, m.rows, m.step, 3);
}

struct LogLine {
    uint32_t frame;
    int64_t ns;
};

std::vector<LogLine> read_send_log(const fs::path& path) {
    std::vector<LogLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        LogLine l{};
        std::string rest;
        if (!(fields >> l.frame >> l.ns) || (fields >> rest)) {
            ADD_FAILURE() << "malformed send-log line: " << text;
            continue;
        }
        lines.push_back(l);
    }
    return lines;
}

// Whether a server could listen on address:kPort now (nobody else holds it).
bool can_listen(const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(kPort));
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return ok;
}

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class CamsimProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        dir_ = fs::temp_directory_path() /
               ("camsim_process_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // The password goes through the environment, as a careful caller would pass it.
    std::unique_ptr<ChildProcess> start(const std::string& address, const std::string& family,
                                        std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {CAMSIM_BINARY, "--address", address, "--family", family,
                                         "--rtsp-port", std::to_string(kPort)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The sanitizer settings matter only in sanitizer builds: full stacks, so the suppression
        // of GLib's start-up allocation can recognise it.
        return std::make_unique<ChildProcess>(
            argv, std::vector<std::string>{"CAMSIM_PASSWORD=" + kPassword, "ASAN_OPTIONS=fast_unwind_on_malloc=0",
                                           "LSAN_OPTIONS=suppressions=" CAMSIM_LSAN_SUPPRESSIONS});
    }

    static void expect_clean_exit(ChildProcess& camsim) {
        EXPECT_EQ(camsim.stop(SIGTERM, kExitTimeout), 0) << camsim.err();
        EXPECT_EQ(camsim.out().find(kPassword), std::string::npos);
        EXPECT_EQ(camsim.err().find(kPassword), std::string::npos);
    }

    camsim_test::RunResult grab(const std::string& from, const fs::path& to, int frames = 1) {
        return run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", from,
                    "-fps_mode", "passthrough", "-frames:v", std::to_string(frames), "-y", to.string()},
                   kClientTimeout);
    }

    fs::path dir_;
};

TEST_F(CamsimProcess, ServesEveryFamilyAtItsPathToFfmpeg) {
    const struct {
        const char* family;
        const char* mount;
        const char* asked;  // what the application asks for
    } families[] = {
        {"ICSEE/XMeye", "/user=admin_password=Qe7mRk2x_channel=0_stream=0.sdp",
         "/user=admin_password=Qe7mRk2x_channel=0_stream=0.sdp?real_stream"},
        {"Camhi", "/11", "/11"},
        {"Videolink", "/stream0", "/stream0"},
        {"Setoong", "/mpeg4", "/mpeg4"},
    };
    for (const auto& f : families) {
        SCOPED_TRACE(f.family);
        auto camsim = start("127.0.0.21", f.family, {"--size", "640x360"});
        const auto ready = camsim->wait_for_line("camsim: ready", kStartTimeout);
        ASSERT_TRUE(ready) << camsim->err();
        EXPECT_EQ(*ready, "camsim: ready rtsp://admin:***@127.0.0.21:" + std::to_string(kPort) + f.mount);

        const fs::path picture = dir_ / "frame.png";
        const auto r = grab(url("127.0.0.21", f.asked), picture);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_TRUE(strip_in(picture).has_value());
        expect_clean_exit(*camsim);
    }
}

TEST_F(CamsimProcess, GStreamerClientSignsInWithAnEncodedPassword) {
    if (!have_tool("gst-launch-1.0")) GTEST_SKIP() << "gst-launch-1.0 is not installed";
    auto camsim = start("127.0.0.22", "ICSEE/XMeye", {"--size", "640x360"});
    ASSERT_TRUE(camsim->wait_for_line("camsim: ready", kStartTimeout)) << camsim->err();
    for (const char* protocols : {"tcp", "udp"}) {
        const auto r = run({"gst-launch-1.0", "rtspsrc",
                            "location=" + url("127.0.0.22",
                                              "/user=admin_password=Qe7mRk2x_channel=0_stream=0.sdp?real_stream"),
                            std::string("protocols=") + protocols, "latency=0", "!", "decodebin", "!", "fakesink",
                            "num-buffers=10"},
                           kClientTimeout);
        // Ten decoded buffers end the pipeline (EOS). Over UDP, gst-launch may still exit with 1
        // when its PAUSE on the way down finds the control connection already closed: the
        // sign-in and the pictures, which this is about, came before.
        const bool got_pictures = r.output.find("Got EOS from element \"pipeline0\"") != std::string::npos;
        EXPECT_TRUE(r.exit_code == 0 || (r.exit_code == 1 && got_pictures)) << protocols << "\n" << r.output;
        EXPECT_TRUE(got_pictures) << protocols << "\n" << r.output;
    }
    expect_clean_exit(*camsim);
}

TEST_F(CamsimProcess, WrongPasswordIsRefusedAndServingGoesOn) {
    using camsim_test::AuthScheme;
    auto camsim = start("127.0.0.23", "Camhi", {"--size", "640x360"});
    ASSERT_TRUE(camsim->wait_for_line("camsim: ready", kStartTimeout)) << camsim->err();

    const auto wrong = grab(url("127.0.0.23", "/11", "p%40ss"), dir_ / "wrong.png");
    EXPECT_NE(wrong.exit_code, 0);
    EXPECT_NE(wrong.output.find("401"), std::string::npos) << wrong.output;

    const struct {
        AuthScheme scheme;
        const char* password;
        int status;
    } cases[] = {
        {AuthScheme::None, "", 401},
        {AuthScheme::Basic, "p@ss:w/rd", 200},
        {AuthScheme::Digest, "p@ss:w/rd", 200},
        {AuthScheme::Basic, "p@ss:w/rD", 401},
        {AuthScheme::Digest, "wrong", 401},
    };
    for (const auto& c : cases) {
        const auto r = camsim_test::rtsp_describe("127.0.0.23", kPort, "/11", c.scheme, "admin", c.password);
        EXPECT_EQ(r.status, c.status) << static_cast<int>(c.scheme) << " " << c.password;
        EXPECT_NE(r.challenges.find("Basic"), std::string::npos);
        EXPECT_NE(r.challenges.find("Digest"), std::string::npos);
    }
    EXPECT_EQ(camsim_test::rtsp_describe("127.0.0.23", kPort, "/11", AuthScheme::Basic, "root", kPassword).status, 401);

    const auto right = grab(url("127.0.0.23", "/11"), dir_ / "right.png");
    EXPECT_EQ(right.exit_code, 0) << right.output;
    expect_clean_exit(*camsim);
}

// GStreamer's server answers 503 to a client that comes while the shared pipeline is being torn
// down after the previous one left; a camera must not.
TEST_F(CamsimProcess, ClientsInQuickSuccessionAreAllServed) {
    auto camsim = start("127.0.0.28", "Camhi", {"--size", "640x360"});
    ASSERT_TRUE(camsim->wait_for_line("camsim: ready", kStartTimeout)) << camsim->err();
    for (int i = 0; i < 12; ++i) {
        const auto r = camsim_test::rtsp_describe("127.0.0.28", kPort, "/11", camsim_test::AuthScheme::Basic,
                                                  "admin", kPassword);
        EXPECT_EQ(r.status, 200) << "client " << i;
    }
    const auto picture = grab(url("127.0.0.28", "/11"), dir_ / "after.png");
    EXPECT_EQ(picture.exit_code, 0) << picture.output;
    expect_clean_exit(*camsim);
}

TEST_F(CamsimProcess, SendLogNamesTheFramesClientsReceive) {
    const fs::path log = dir_ / "send.log";
    const int64_t started_ns = steady_ns();
    auto camsim = start("127.0.0.24", "Videolink", {"--size", "640x360", "--send-log", log.string()});
    ASSERT_TRUE(camsim->wait_for_line("camsim: ready", kStartTimeout)) << camsim->err();

    std::vector<uint32_t> received;
    for (int client = 0; client < 2; ++client) {
        const fs::path pattern = dir_ / ("c" + std::to_string(client) + "_%03d.png");
        const auto r = grab(url("127.0.0.24", "/stream0"), pattern, 12);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        for (int i = 1; i <= 12; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "c%d_%03d.png", client, i);
            const auto n = strip_in(dir_ / name);
            ASSERT_TRUE(n) << name;
            received.push_back(*n);
        }
    }
    const int64_t finished_ns = steady_ns();
    expect_clean_exit(*camsim);

    // One counter for the program's life: the second client sees later numbers than the first.
    for (size_t i = 1; i < received.size(); ++i) EXPECT_GT(received[i], received[i - 1]) << i;

    const auto lines = read_send_log(log);
    ASSERT_FALSE(lines.empty());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_GE(lines[i].ns, started_ns);
        EXPECT_LE(lines[i].ns, finished_ns);
        if (i > 0) {
            EXPECT_GT(lines[i].frame, lines[i - 1].frame);
            EXPECT_GT(lines[i].ns, lines[i - 1].ns);
        }
    }
    for (uint32_t n : received) {
        const bool logged =
            std::any_of(lines.begin(), lines.end(), [n](const LogLine& l) { return l.frame == n; });
        EXPECT_TRUE(logged) << "frame " << n << " reached a client but is not in the send log";
    }
}

TEST_F(CamsimProcess, ClipModeEncodesOnceThenLoopsTheClip) {
    const fs::path clip = dir_ / "bench.clip";
    const fs::path log = dir_ / "send.log";
    const std::vector<std::string> clip_args = {"--size", "320x240", "--fps", "25", "--keyint", "10",
                                                "--clip", clip.string(), "--clip-seconds", "2"};
    {
        auto args = clip_args;
        args.insert(args.end(), {"--send-log", log.string()});
        auto camsim = start("127.0.0.25", "Setoong", args);
        ASSERT_TRUE(camsim->wait_for_line("camsim: ready", seconds(120))) << camsim->err();
        ASSERT_TRUE(fs::exists(clip));

        // Three seconds of a two-second clip.
        const auto r = run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp",
                            "-i", url("127.0.0.25", "/mpeg4"), "-frames:v", "75", "-f", "null", "-"},
                           kClientTimeout);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        const auto picture = grab(url("127.0.0.25", "/mpeg4"), dir_ / "clip.png");
        EXPECT_EQ(picture.exit_code, 0) << picture.output;
        const auto n = strip_in(dir_ / "clip.png");
        ASSERT_TRUE(n);
        EXPECT_LT(*n, 50u);
        expect_clean_exit(*camsim);
    }

    // Frames follow each other round the 50-frame loop; a client starting to play makes the clip
    // skip ahead to the next key frame (every 10th).
    const auto lines = read_send_log(log);
    ASSERT_GE(lines.size(), 75u);
    int loops = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const uint32_t n = lines[i].frame, previous = lines[i - 1].frame;
        ASSERT_LT(n, 50u);
        const uint32_t step = (n + 50 - previous) % 50;
        if (step != 1 && !(n % 10 == 0 && step > 0 && step <= 10))
            ADD_FAILURE() << "frame " << n << " after " << previous;
        if (n < previous) ++loops;
    }
    EXPECT_GE(loops, 1);

    // A second start serves the clip it finds instead of encoding it again...
    const auto written = fs::last_write_time(clip);
    {
        auto camsim = start("127.0.0.25", "Setoong", clip_args);
        ASSERT_TRUE(camsim->wait_for_line("camsim: ready", kStartTimeout)) << camsim->err();
        EXPECT_EQ(fs::last_write_time(clip), written);
        expect_clean_exit(*camsim);
    }
    // ...but not one made with other settings.
    auto args = clip_args;
    args[1] = "640x360";
    auto mismatched = start("127.0.0.25", "Setoong", args);
    EXPECT_FALSE(mismatched->wait_for_line("camsim: ready", kStartTimeout));
    EXPECT_NE(mismatched->wait(kExitTimeout).value_or(0), 0);
    EXPECT_NE(mismatched->err().find(clip.string()), std::string::npos) << mismatched->err();
}

TEST_F(CamsimProcess, SaysWhyItCannotListen) {
    auto first = start("127.0.0.26", "Camhi", {"--size", "640x360"});
    ASSERT_TRUE(first->wait_for_line("camsim: ready", kStartTimeout)) << first->err();
    auto second = start("127.0.0.26", "Camhi", {"--size", "640x360"});
    const auto code = second->wait(kStartTimeout);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    EXPECT_NE(second->err().find("cannot listen on 127.0.0.26:" + std::to_string(kPort)), std::string::npos)
        << second->err();
    EXPECT_EQ(second->out().find("ready"), std::string::npos);
    expect_clean_exit(*first);
}

TEST_F(CamsimProcess, ExitsCleanlyOnSigintWhileAClientWatches) {
    auto camsim = start("127.0.0.27", "Camhi", {"--size", "640x360"});
    ASSERT_TRUE(camsim->wait_for_line("camsim: ready", kStartTimeout)) << camsim->err();
    ChildProcess viewer({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                         url("127.0.0.27", "/11"), "-f", "null", "-"});
    // Wait until frames flow: the viewer's session exists when a second client can fetch a frame.
    ASSERT_EQ(grab(url("127.0.0.27", "/11"), dir_ / "f.png").exit_code, 0);
    EXPECT_EQ(camsim->stop(SIGINT, kExitTimeout), 0) << camsim->err();
    EXPECT_TRUE(viewer.wait(kClientTimeout).has_value());
}

// A killed test must not leave its camera holding the address. The kernel's notice comes when
// the thread that started camsim ends, so that alone must not end it: only the process's end.
TEST_F(CamsimProcess, EndsWithTheProcessThatStartedItNotWithTheThread) {
    const std::vector<std::string> options = {"--size", "640x360", "--exit-with-parent", std::to_string(::getpid())};
    std::unique_ptr<ChildProcess> camsim;
    bool ready = false;
    std::thread([&] {
        camsim = start("127.0.0.29", "Camhi", options);
        ready = camsim->wait_for_line("camsim: ready", kStartTimeout).has_value();
    }).join();
    ASSERT_TRUE(ready) << camsim->err();
    EXPECT_FALSE(camsim->wait(milliseconds(1500)).has_value()) << "ended with its thread: " << camsim->err();
    expect_clean_exit(*camsim);

    // A starter killed outright, as ctest kills a test at its time-out.
    ChildProcess starter({"sh", "-c",
                          "\"$0\" --address 127.0.0.29 --family Camhi --rtsp-port " + std::to_string(kPort) +
                              " --size 640x360 --exit-with-parent $$ & echo \"pid $!\"; wait",
                          CAMSIM_BINARY},
                         {"CAMSIM_PASSWORD=" + kPassword});
    const auto pid_line = starter.wait_for_line("pid ", kStartTimeout);
    ASSERT_TRUE(pid_line);
    const pid_t orphan = std::stoi(pid_line->substr(4));
    ASSERT_TRUE(starter.wait_for_line("camsim: ready", kStartTimeout)) << starter.err();
    ASSERT_FALSE(can_listen("127.0.0.29"));
    starter.stop(SIGKILL, kExitTimeout);
    const auto deadline = std::chrono::steady_clock::now() + kExitTimeout;
    while (!can_listen("127.0.0.29") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(50));
    if (!can_listen("127.0.0.29")) {
        ADD_FAILURE() << "the orphaned camsim still holds the address";
        ::kill(orphan, SIGKILL);
    }
}

}  // namespace

// The sound: a beep each second that starts with a marked picture, in every codec, both in the
// send log; the picture of a marked frame carries the white square, the others do not.
TEST_F(CamsimProcess, SoundBeepsEverySecondWithAMarkedPicture) {
    for (const std::string codec : {"pcma", "pcmu", "aac"}) {
        SCOPED_TRACE(codec);
        const fs::path log = dir_ / (codec + ".log");
        auto camsim = start("127.0.0.24", "Videolink",
                            {"--size", "640x360", "--audio", codec, "--send-log", log.string()});
        ASSERT_TRUE(camsim->wait_for_line("camsim: ready", kStartTimeout)) << camsim->err();
        const fs::path raw = dir_ / (codec + ".raw");
        const auto heard = run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp",
                                "-i", url("127.0.0.24", "/stream0"), "-map", "0:a", "-t", "3.5", "-f", "s16le", "-ac",
                                "1", "-ar", "8000", "-y", raw.string()},
                               kClientTimeout);
        ASSERT_EQ(heard.exit_code, 0) << heard.output;
        const fs::path pattern = dir_ / (codec + "_%03d.png");
        ASSERT_EQ(grab(url("127.0.0.24", "/stream0"), pattern, 30).exit_code, 0);
        expect_clean_exit(*camsim);

        // Beep onsets in 10 ms windows: one a second, 1 s apart.
        std::ifstream in(raw, std::ios::binary);
        std::vector<int16_t> samples((std::istreambuf_iterator<char>(in)), {});
        samples.resize(fs::file_size(raw) / 2);
        in.clear();
        in.seekg(0);
        in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
        std::vector<double> onsets;
        bool sounding = false;
        for (size_t at = 0; at + 80 <= samples.size(); at += 80) {
            double energy = 0;
            for (size_t i = at; i < at + 80; ++i) energy += double(samples[i]) * samples[i];
            const double rms = std::sqrt(energy / 80);
            if (rms > 3000 && !sounding) onsets.push_back(at / 8000.0);
            sounding = rms > 500;
        }
        ASSERT_GE(onsets.size(), 3u);
        for (size_t i = 1; i < onsets.size(); ++i) EXPECT_NEAR(onsets[i] - onsets[i - 1], 1.0, 0.02) << i;

        // Each beep line names a marked frame, and that frame's own line follows it within the
        // encoder's time.
        std::ifstream lines(log);
        std::map<uint32_t, int64_t> beeps, frames;
        for (std::string text; std::getline(lines, text);) {
            std::istringstream fields(text);
            std::string first;
            fields >> first;
            uint32_t frame = 0;
            int64_t ns = 0;
            if (first == "beep") {
                ASSERT_TRUE(fields >> frame >> ns) << text;
                EXPECT_EQ(frame % 25, 0u) << text;
                beeps[frame] = ns;
            } else {
                frames[static_cast<uint32_t>(std::stoul(first))] = (fields >> ns, ns);
            }
        }
        ASSERT_GE(beeps.size(), 3u);
        for (const auto& [frame, ns] : beeps) {
            if (frame == 0 || !frames.count(frame)) continue;  // the first one waits for the media to start
            EXPECT_GE(frames[frame], ns - 5'000'000) << frame;
            EXPECT_LT(frames[frame] - ns, 200'000'000) << frame;
        }

        int marked_seen = 0;
        for (int i = 1; i <= 30; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s_%03d.png", codec.c_str(), i);
            const cv::Mat picture = cv::imread((dir_ / name).string(), cv::IMREAD_COLOR);
            const auto n = strip_in(dir_ / name);
            ASSERT_TRUE(n && !picture.empty()) << name;
            const cv::Vec3b centre = picture.at<cv::Vec3b>(180, 480);
            const bool white = centre[0] > 220 && centre[1] > 220 && centre[2] > 220;
            EXPECT_EQ(white, *n % 25 == 0) << name << " frame " << *n;
            marked_seen += *n % 25 == 0;
        }
        EXPECT_GE(marked_seen, 1);
    }
}

// Timelapse photos: time to encode and save one 1920x1080 JPEG beside a bare OpenCV
// imwrite of the same frame, time to upload it to an FTP server on loopback, and the
// capture loop at interval 0 on a live camera (saves per second, CPU, memory).
//   timelapse_bench photo PICTURE.png [N]          encode/save and upload figures
//   timelapse_bench loop ADDRESS PASSWORD SECONDS  the window's capture loop on a camera
//                                                  (ADDRESS "-": no camera, no frames)
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "app/camera_app.h"
#include "video/frame.h"
#include "ftp_server_process.h"
#include "timelapse/ftp_client.h"
#include "timelapse/photo_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// This thread's CPU time in ms: on a shared machine wall times include waiting for a core.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

long rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    std::printf("%-44s mean %6.2f ms  median %6.2f  p95 %6.2f  max %6.2f  (n=%zu)\n", what, sum / v.size(),
                v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back(), v.size());
}

int photo(const std::string& picture, int n) {
    cv::Mat source = cv::imread(picture, cv::IMREAD_COLOR);
    if (source.empty()) {
        std::fprintf(stderr, "cannot read %s\n", picture.c_str());
        return 1;
    }
    cv::Mat bgr;
    cv::resize(source, bgr, cv::Size(kavrel::Frame::kWidth, kavrel::Frame::kHeight));
    // The reader's usual form: I420 as decoded, made into BGR on first use.
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);

    QTemporaryDir dir;
    const std::string bare = dir.path().toStdString() + "/bare.jpg";
    std::string ours;
    std::vector<double> bare_ms, ours_bgr_ms, ours_i420_ms, bare_cpu, ours_bgr_cpu, ours_i420_cpu;
    const auto timed = [](std::vector<double>& wall, std::vector<double>& cpu, bool keep, auto&& fn) {
        const auto t = Clock::now();
        const double c = thread_cpu_ms();
        fn();
        if (!keep) return;
        cpu.push_back(thread_cpu_ms() - c);
        wall.push_back(ms_since(t));
    };
    for (int i = 0; i < n + 5; ++i) {  // the first 5 warm up
        const bool keep = i >= 5;
        timed(bare_ms, bare_cpu, keep, [&] { cv::imwrite(bare, bgr); });
        const kavrel::Frame from_bgr = kavrel::Frame::from_bgr(bgr);
        // Each photo a new file, as the capture loop writes it (a stem of its own each time).
        const std::string folder = dir.path().toStdString();
        timed(ours_bgr_ms, ours_bgr_cpu, keep, [&] {
            if (const auto path = kavrel::timelapse::write_new_photo(from_bgr, folder, "bgr" + std::to_string(i)))
                ours = *path;
        });
        const kavrel::Frame from_i420 = kavrel::Frame::from_i420(i420.clone(), bgr.cols, bgr.rows);
        timed(ours_i420_ms, ours_i420_cpu, keep,
              [&] { kavrel::timelapse::write_new_photo(from_i420, folder, "i420" + std::to_string(i)); });
    }
    std::printf("photo %s, %ld bytes\n", picture.c_str(), static_cast<long>(std::ifstream(ours, std::ios::ate).tellg()));
    report("bare cv::imwrite(BGR Mat), wall", bare_ms);
    report("bare cv::imwrite(BGR Mat), CPU", bare_cpu);
    report("write_new_photo(BGR frame), wall", ours_bgr_ms);
    report("write_new_photo(BGR frame), CPU", ours_bgr_cpu);
    report("write_new_photo(I420 frame), wall", ours_i420_ms);
    report("write_new_photo(I420 frame), CPU", ours_i420_cpu);

    QTemporaryDir server_root;
    kavrel::testing::FtpServerOptions options;
    options.address = "127.0.9.40";
    options.root = server_root.path().toStdString();
    kavrel::testing::FtpServerProcess server(options);
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    const kavrel::timelapse::FtpSettings settings{options.address, std::to_string(server.port()), options.user,
                                                  options.password, ""};
    // A name of its own each time, as photos have. The capture loop's upload first asks whether
    // the server holds the name (SIZE), then stores on the same connection; beside it the bare
    // store that would replace a file.
    std::vector<double> upload_ms, bare_upload_ms;
    for (int i = 0; i < std::min(n, 50) + 2; ++i) {
        for (const bool keep : {true, false}) {
            const std::string local =
                dir.path().toStdString() + (keep ? "/upload_" : "/bare_upload_") + std::to_string(i) + ".jpg";
            std::filesystem::copy_file(ours, local, std::filesystem::copy_options::overwrite_existing);
            const auto t = Clock::now();
            const auto result = kavrel::timelapse::ftp_store(settings, local, {}, keep);
            if (!result.ok) {
                std::fprintf(stderr, "upload failed: %s\n", result.error.c_str());
                return 1;
            }
            if (i >= 2) (keep ? upload_ms : bare_upload_ms).push_back(ms_since(t));
        }
    }
    report("bare upload (connect, login, STOR, QUIT)", bare_upload_ms);
    report("upload (connect, login, SIZE, STOR, QUIT) to pyftpdlib", upload_ms);
    return 0;
}

int loop(int argc, char** argv) {
    const std::string address = argv[2], password = argv[3];
    const int seconds = std::stoi(argv[4]);
    // The console's lines go to a file, to be counted at the end.
    QTemporaryDir dir;
    const std::string console = dir.path().toStdString() + "/console.txt";
    std::fflush(stdout);
    const int saved_stdout = dup(STDOUT_FILENO);
    std::FILE* sink = std::fopen(console.c_str(), "w");
    dup2(fileno(sink), STDOUT_FILENO);

    QApplication application(argc, argv);
    QWidget master;
    kavrel::CameraApp app(&master);
    master.findChild<QLineEdit*>("ip_entry")->setText(QString::fromStdString(address));
    master.findChild<QLineEdit*>("password_entry")->setText(QString::fromStdString(password));
    master.findChild<QComboBox*>("camera_dropdown")->setCurrentText("Camhi");
    if (address != "-") master.findChild<QPushButton*>("connect_button")->click();

    master.findChild<QLineEdit*>("save_path_entry")->setText(dir.path());
    master.findChild<QLineEdit*>("interval_entry")->setText("0");
    for (QCheckBox* day : master.findChild<QWidget*>("days_frame")->findChildren<QCheckBox*>()) day->setChecked(true);
    master.findChild<QComboBox*>("start_hour_combo")->setCurrentText("00:00");
    master.findChild<QComboBox*>("end_hour_combo")->setCurrentText("00:00");

    struct Sample {
        double cpu;
        long rss;
        std::uint64_t shown;
        Clock::time_point at;
    };
    std::vector<Sample> samples;
    const auto sample = [&] { samples.push_back({cpu_seconds(), rss_kb(), app.display_stats().frames_shown, Clock::now()}); };
    // 5 s of warm-up, 10 s of live view alone, then the timelapse for `seconds`.
    QTimer::singleShot(5000, sample);
    QTimer::singleShot(15000, [&] {
        sample();
        master.findChild<QPushButton*>("start_timelapse_button")->click();
    });
    QTimer rss_timer;
    QObject::connect(&rss_timer, &QTimer::timeout, [&] {
        if (samples.size() >= 2) sample();
    });
    rss_timer.start(5000);
    long photo_files = 0;
    QTimer::singleShot(15000 + seconds * 1000, [&] {
        sample();
        application.quit();
    });
    application.exec();
    app.shutdown();
    // What stays on disk, counted once the loop has ended and before the folder goes: the
    // console's lines count attempts, among which photos that replaced another would hide.
    photo_files = QDir(dir.path()).entryList({"*.jpg"}, QDir::Files).size();

    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    std::ifstream in(console);
    std::string line;
    long saves = 0;
    while (std::getline(in, line)) saves += line == "Zapisywanie klatki..." ? 1 : 0;

    const Sample& a = samples[0];
    const Sample& b = samples[1];
    const Sample& c = samples.back();
    const double live_s = std::chrono::duration<double>(b.at - a.at).count();
    const double tl_s = std::chrono::duration<double>(c.at - b.at).count();
    std::printf("live view alone: %.1f s, CPU %.3f s/s, shown %.2f/s\n", live_s, (b.cpu - a.cpu) / live_s,
                (b.shown - a.shown) / live_s);
    std::printf("with timelapse at interval 0: %.1f s, CPU %.3f s/s, shown %.2f/s, photo files %.2f/s (%ld), "
                "\"Zapisywanie klatki...\" lines %ld\n",
                tl_s, (c.cpu - b.cpu) / tl_s, (c.shown - b.shown) / tl_s, photo_files / tl_s, photo_files, saves);
    std::printf("RSS MB:");
    for (const Sample& s : samples) std::printf(" %.1f", s.rss / 1024.0);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "photo") return photo(argv[2], argc >= 4 ? std::stoi(argv[3]) : 100);
    if (argc >= 5 && std::string(argv[1]) == "loop") return loop(argc, argv);
    std::fprintf(stderr, "usage: timelapse_bench photo PICTURE.png [N] | loop ADDRESS PASSWORD SECONDS\n");
    return 2;
}

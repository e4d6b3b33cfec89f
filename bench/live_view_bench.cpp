// The live view under load: drives CameraApp (as an operator would: IP, family, password,
// Connect) on a camera's stream for a while and reports frames shown and dropped, CPU,
// memory, the UI thread's work per frame, time to first picture, and latency from the
// camera sending a frame to that frame being drawn on video_label. The camera burns the
// frame number into the picture and logs when it sends each frame (CLOCK_MONOTONIC ns).
// On a real X server (the xcb platform) a picture counts as drawn once the server has
// answered a request sent after it, so it has carried out the picture's put before; with
// --x-server-pid the server's CPU over the same time is reported too. --full-screen 1 double-clicks
// the picture once the first one is shown, and measures the full-screen view instead.
#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/resource.h>
#include <xcb/xcb.h>

#include "app/camera_app.h"
#include "display/full_screen_view.h"
#include "display/video_label.h"
#include "video/video_stream.h"
#include "frame_code.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// CPU time of every thread of another process (the X server), in seconds.
double process_cpu_seconds(long pid) {
    if (pid <= 0) return 0;
    std::int64_t ns = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        std::int64_t on_cpu = 0;
        if (in >> on_cpu) ns += on_cpu;
    }
    return ns / 1e9;
}

// The connection to the X server, when the platform is xcb.
xcb_connection_t* x_connection() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) return x11->connection();
    return nullptr;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

struct Args {
    std::string address = "127.0.0.50";
    std::string family = "Camhi";
    std::string password = "bench";
    std::string send_log;
    long x_server_pid = 0;
    double warmup = 3;
    double seconds = 20;
    bool full_screen = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Args args;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--address") args.address = value;
        else if (key == "--family") args.family = value;
        else if (key == "--password") args.password = value;
        else if (key == "--send-log") args.send_log = value;
        else if (key == "--seconds") args.seconds = std::stod(value);
        else if (key == "--warmup") args.warmup = std::stod(value);
        else if (key == "--x-server-pid") args.x_server_pid = std::stol(value);
        else if (key == "--full-screen") args.full_screen = value == "1";
    }

    QWidget master;
    kavrel::CameraApp app(&master);
    auto* window_label = master.findChild<QLabel*>("video_label");
    QLabel* label = window_label;  // where pictures are drawn: the full-screen one once it is on
    xcb_connection_t* x = x_connection();

    struct Shown {
        std::uint32_t number;
        std::int64_t at_ns;
    };
    std::vector<Shown> shown;
    shown.reserve(4096);
    std::int64_t first_picture_ns = 0;
    bool measuring = false;
    int undecoded = 0;
    std::vector<double> ui_work_ms;
    bool drew_on_own_window = false;
    QObject::connect(&app, &kavrel::CameraApp::picture_shown, [&] {
        // On X: the server has drawn the picture once it answers a later request on the
        // connection that sent it (the label's own, when it draws in a window of its own).
        if (args.full_screen && app.full_screen_shown()) label = app.full_screen_view()->label();
        auto* video = static_cast<kavrel::VideoLabel*>(label);
        QImage own_window;
        if (video->draws_on_own_window()) own_window = video->drawn_on_own_window();
        else if (x) std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        drew_on_own_window = !own_window.isNull();
        const std::int64_t at = now_ns();
        if (!first_picture_ns) {
            first_picture_ns = at;
            if (args.full_screen) {
                // As the operator does: a double-click on the picture (after this picture).
                QTimer::singleShot(0, window_label, [&] {
                    const QPointF middle(window_label->width() / 2.0, window_label->height() / 2.0);
                    QMouseEvent click(QEvent::MouseButtonDblClick, middle, window_label->mapToGlobal(middle),
                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(window_label, &click);
                });
            }
        }
        if (!measuring) return;
        ui_work_ms.push_back(app.display_stats().work_ns_last / 1e6);
        // The picture as drawn: read where the label wrote it (its own window's buffer, or the
        // window's backing store), 4 bytes a pixel, only the rows that carry the number.
        std::optional<std::uint32_t> number;
        if (!own_window.isNull()) {
            number = camsim::decode_frame_number(own_window.constBits(), own_window.width(), own_window.height(),
                                                 static_cast<size_t>(own_window.bytesPerLine()), 4);
        } else {
            QBackingStore* store = label->window()->backingStore();
            if (!store || store->paintDevice()->devType() != QInternal::Image) {
                ++undecoded;
                return;
            }
            const QImage& window_pixels = *static_cast<QImage*>(store->paintDevice());
            const QPoint origin = label->mapTo(label->window(), QPoint(0, 0));
            number = camsim::decode_frame_number(window_pixels.constScanLine(origin.y()) + origin.x() * 4,
                                                 label->width(), label->height(),
                                                 static_cast<size_t>(window_pixels.bytesPerLine()), 4);
        }
        if (number) shown.push_back({*number, at});
        else ++undecoded;
    });

    master.findChild<QLineEdit*>("ip_entry")->setText(QString::fromStdString(args.address));
    master.findChild<QLineEdit*>("password_entry")->setText(QString::fromStdString(args.password));
    auto* family = master.findChild<QComboBox*>("camera_dropdown");
    family->setCurrentIndex(family->findText(QString::fromStdString(args.family)));
    const std::int64_t press_ns = now_ns();
    master.findChild<QPushButton*>("connect_button")->click();

    double cpu_start = 0;
    double x_cpu_start = 0;
    std::int64_t start_ns = 0;
    kavrel::CameraApp::DisplayStats display_start;
    kavrel::VideoStream::Stats stream_start;
    std::vector<long> rss_samples;

    QTimer::singleShot(static_cast<int>(args.warmup * 1000), [&] {
        measuring = true;
        cpu_start = cpu_seconds();
        x_cpu_start = process_cpu_seconds(args.x_server_pid);
        start_ns = now_ns();
        display_start = app.display_stats();
        if (app.video_stream()) stream_start = app.video_stream()->stats();
    });
    QTimer rss_timer;
    QObject::connect(&rss_timer, &QTimer::timeout, [&] {
        if (measuring) rss_samples.push_back(status_kb("VmRSS:"));
    });
    rss_timer.start(1000);
    QTimer::singleShot(static_cast<int>((args.warmup + args.seconds) * 1000), [&] { application.quit(); });
    application.exec();

    const double wall = (now_ns() - start_ns) / 1e9;
    const double cpu = cpu_seconds() - cpu_start;
    const double x_cpu = process_cpu_seconds(args.x_server_pid) - x_cpu_start;
    const auto display_end = app.display_stats();
    const auto stream_end = app.video_stream() ? app.video_stream()->stats() : kavrel::VideoStream::Stats{};
    app.shutdown();

    std::unordered_map<std::uint32_t, std::int64_t> sent;  // the latest send of each number
    std::vector<double> latencies_ms;
    if (!args.send_log.empty()) {
        std::ifstream log(args.send_log);
        std::vector<std::pair<std::uint32_t, std::int64_t>> sends;
        std::uint32_t n;
        std::int64_t t;
        // A camera with sound adds "beep N T" lines: only the pictures' lines count here.
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            if (fields >> n >> t) sends.emplace_back(n, t);
        }
        // A clip loops, so a number may be sent more than once: join each shown frame with
        // the latest send of its number before it was shown.
        std::map<std::uint32_t, std::vector<std::int64_t>> by_number;
        for (auto& [num, at] : sends) by_number[num].push_back(at);
        for (const Shown& s : shown) {
            auto it = by_number.find(s.number);
            if (it == by_number.end()) continue;
            auto& times = it->second;
            auto upper = std::upper_bound(times.begin(), times.end(), s.at_ns);
            if (upper == times.begin()) continue;
            latencies_ms.push_back((s.at_ns - *(upper - 1)) / 1e6);
        }
    }

    // Frames lost between camera and screen: gaps in the shown numbers.
    std::uint64_t gaps = 0;
    for (std::size_t i = 1; i < shown.size(); ++i)
        if (shown[i].number > shown[i - 1].number + 1) gaps += shown[i].number - shown[i - 1].number - 1;

    const auto frames = display_end.frames_shown - display_start.frames_shown;
    const double work_ms_mean =
        frames ? (display_end.work_ns_total - display_start.work_ns_total) / 1e6 / static_cast<double>(frames) : 0;
    long rss_first = rss_samples.empty() ? 0 : rss_samples.front();
    long rss_last = rss_samples.empty() ? 0 : rss_samples.back();

    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("drawn_by %s\n", drew_on_own_window ? "own_x_window" : "toolkit");
    std::printf("picture_size %dx%d%s\n", label->width(), label->height(),
                label == window_label ? "" : " (full screen)");
    std::printf("first_picture_s %.3f\n", first_picture_ns ? (first_picture_ns - press_ns) / 1e9 : -1.0);
    std::printf("seconds %.2f\n", wall);
    std::printf("frames_shown_per_s %.2f\n", frames / wall);
    std::printf("frames_dropped_reader %llu\n",
                static_cast<unsigned long long>(stream_end.frames_dropped - stream_start.frames_dropped));
    std::printf("frames_missing_in_sequence %llu\n", static_cast<unsigned long long>(gaps));
    std::printf("undecoded_pictures %d\n", undecoded);
    std::printf("cpu_s_per_s %.3f\n", cpu / wall);
    if (args.x_server_pid > 0)
        std::printf("x_server_cpu_s_per_s %.3f\nwith_x_server_cpu_s_per_s %.3f\n", x_cpu / wall, (cpu + x_cpu) / wall);
    std::printf("peak_rss_mb %.1f\n", status_kb("VmHWM:") / 1024.0);
    std::printf("rss_first_mb %.1f\nrss_last_mb %.1f\n", rss_first / 1024.0, rss_last / 1024.0);
    std::printf("ui_work_ms_mean %.3f\nui_work_ms_p95 %.3f\nui_work_ms_max %.3f\n", work_ms_mean,
                percentile(ui_work_ms, 0.95), (display_end.work_ns_max) / 1e6);
    std::printf("latency_ms_median %.1f\nlatency_ms_p95 %.1f\nlatency_ms_max %.1f\nlatency_samples %zu\n",
                percentile(latencies_ms, 0.5), percentile(latencies_ms, 0.95), percentile(latencies_ms, 1.0),
                latencies_ms.size());
    std::fflush(stdout);
    std::quick_exit(0);
}

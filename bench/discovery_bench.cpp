// A whole camera search as the operator starts it: the scan button of an offscreen CameraApp,
// 254 probes of BASE1..BASE254, the findings shown in the found-cameras window. Measures the
// wall time to the last probe's end (and to the last line shown), the process's peak thread
// count and resident memory (sampled every millisecond), and the CPU time spent.
//   discovery_bench BASE EXPECTED_LINES [RUNS]
// Its settings live in a folder of its own, with discovery/subnet=BASE: it sweeps nothing else.
#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/camera_app.h"
#include "common/settings.h"
#include "discovery/probe.h"

namespace {

using Clock = std::chrono::steady_clock;

long status_field(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == name) {
            status >> value;
            return value;
        }
        std::getline(status, key);
    }
    return 0;
}

double cpu_seconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Sampler {
    std::atomic<bool> stop{false};
    std::atomic<long> peak_threads{0};
    std::atomic<long> peak_rss_kb{0};
    std::atomic<double> own_cpu_s{0};  // the sampler's own reading of /proc, left out of the figures
    std::thread thread{[this] {
        while (!stop) {
            peak_threads = std::max(peak_threads.load(), status_field("Threads:"));
            peak_rss_kb = std::max(peak_rss_kb.load(), status_field("VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        own_cpu_s = t.tv_sec + t.tv_nsec / 1e9;
    }};
    void finish() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    ~Sampler() { finish(); }
};

int lines_shown(kavrel::CameraApp& app) {
    QWidget* window = app.cameras_window();
    auto* view = window ? window->findChild<QTextEdit*>("camera_text") : nullptr;
    if (!view) return 0;
    return view->document()->blockCount() - 1;  // each line ends in a line break
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: discovery_bench BASE EXPECTED_LINES [RUNS]\n");
        return 2;
    }
    const QString base = argv[1];
    const int expected = std::atoi(argv[2]);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    kavrel::settings::set_value(kavrel::settings::kUpdateUrl, "");
    kavrel::settings::set_value(kavrel::settings::kDiscoverySubnet, base);

    QWidget master;
    kavrel::CameraApp app(&master);
    auto* scan = master.findChild<QPushButton*>("scan_button");
    QTest::qWait(200);

    std::printf("run  started_ms  sweep_s  last_line_s  lines  peak_threads  cpu_s  ui_cpu_s  rss_before_mb  peak_rss_mb\n");
    for (int run = 1; run <= runs; ++run) {
        QTest::qWait(100);
        // The first run presses "Wyszukaj kamery", the others "Odśwież": each starts with an empty window.
        QWidget* previous = app.cameras_window();
        QPushButton* button = previous ? previous->findChild<QPushButton*>("refresh_button") : scan;
        const long rss_before = status_field("VmRSS:");
        const double cpu_before = cpu_seconds();
        const double ui_cpu_before = cpu_seconds(RUSAGE_THREAD);
        double last_line_s = 0;
        double sweep_s = 0;
        int shown = 0;
        {
            Sampler sampler;
            const long started = kavrel::discovery::started_probes();
            const auto start = Clock::now();
            QTest::mouseClick(button, Qt::LeftButton);
            double all_started_ms = 0;  // from the click until the 254th probe has been started
            const auto deadline = start + std::chrono::seconds(30);
            while (Clock::now() < deadline) {
                QApplication::processEvents(QEventLoop::AllEvents, 1);
                const int now_shown = lines_shown(app);
                if (now_shown != shown) {
                    shown = now_shown;
                    last_line_s = std::chrono::duration<double>(Clock::now() - start).count();
                }
                if (all_started_ms == 0 && kavrel::discovery::started_probes() >= started + 254)
                    all_started_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (sweep_s == 0 && kavrel::discovery::started_probes() >= started + 254 &&
                    kavrel::discovery::running_probes() == 0)
                    sweep_s = std::chrono::duration<double>(Clock::now() - start).count();
                if (sweep_s > 0 && app.discovery_queue().empty() && shown >= expected) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            sampler.finish();
            const double cpu_s = cpu_seconds() - cpu_before - sampler.own_cpu_s;
            const double ui_cpu_s = cpu_seconds(RUSAGE_THREAD) - ui_cpu_before;
            std::printf("%3d  %10.1f  %7.3f  %11.3f  %5d  %12ld  %5.3f  %8.3f  %13.1f  %11.1f\n", run, all_started_ms,
                        sweep_s, last_line_s, shown, sampler.peak_threads.load(), cpu_s, ui_cpu_s, rss_before / 1024.0,
                        sampler.peak_rss_kb.load() / 1024.0);
        }
        std::fflush(stdout);
        if (shown != expected) {
            std::fprintf(stderr, "expected %d lines, the window shows %d\n", expected, shown);
            return 1;
        }
    }
    app.shutdown();
    return 0;
}

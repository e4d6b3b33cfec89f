// PTZ pad latency on loopback: from a pad press to its ContinuousMove arriving at the
// camera, and from the release to its Stop arriving, over 200 presses; with the session's
// one reused connection and with a new connection per request. The camera is the simulated
// camera's ONVIF half in this process, timing each request's arrival (CLOCK_MONOTONIC).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/camera_app.h"
#include "onvif/http_transport.h"
#include "server.h"

namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double at(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(p * (v.size() - 1) + 0.5)];
}

struct Run {
    std::vector<double> press_ms, release_ms;
};

bool wait_for_lane(const kavrel::CameraApp& app) {
    const std::int64_t deadline = now_ns() + 5'000'000'000;
    while (app.ptz_commands_under_way() > 0) {
        if (now_ns() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

Run measure(bool fresh_connections, int presses, camsim::onvif::Server& server) {
    QWidget master;
    kavrel::CameraApp app(&master);
    kavrel::onvif::TransportOptions options;
    options.fresh_connection_per_request = fresh_connections;
    app.set_onvif_options(options);
    master.findChild<QLineEdit*>("ip_entry")->setText(QString::fromStdString(server.address()));
    master.findChild<QLineEdit*>("password_entry")->setText("bench");
    auto* family = master.findChild<QComboBox*>("camera_dropdown");
    family->setCurrentIndex(family->findText("Camhi"));
    app.init_onvif(server.address(), "bench", "Camhi");

    auto* button = master.findChild<QPushButton*>("ptz_right_button");
    Run run;
    for (int i = 0; i < presses; ++i) {
        const std::size_t before = server.camera().requests().size();
        const std::int64_t pressed = now_ns();
        emit button->pressed();
        // The pad's requests go out on the session's lane: the release follows once the move has
        // been answered, as when the press waited for it.
        if (!wait_for_lane(app)) std::fprintf(stderr, "press %d: the move was not answered\n", i);
        const std::int64_t released = now_ns();
        emit button->released();
        if (!wait_for_lane(app)) std::fprintf(stderr, "press %d: the Stop was not answered\n", i);
        const auto records = server.camera().requests();
        if (records.size() != before + 2) {
            std::fprintf(stderr, "press %d: %zu requests arrived\n", i, records.size() - before);
            continue;
        }
        run.press_ms.push_back((records[before].received_ns - pressed) / 1e6);
        run.release_ms.push_back((records[before + 1].received_ns - released) / 1e6);
    }
    app.shutdown();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int presses = argc > 1 ? std::atoi(argv[1]) : 200;

    camsim::PtzModel model;
    camsim::onvif::ServerConfig config;
    config.address = "127.0.0.81";
    config.port = 8080;
    config.settings.password = "bench";
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto server = camsim::onvif::start(config, model, context);
    g_main_context_pop_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread serving([&] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });

    std::printf("| connection | press to ContinuousMove median / worst (ms) | release to Stop median / worst (ms) |\n");
    std::printf("|---|---|---|\n");
    for (bool fresh : {false, true}) {
        const Run run = measure(fresh, presses, *server);
        std::printf("| %s | %.2f / %.2f | %.2f / %.2f |\n", fresh ? "new per request" : "reused (keep-alive)",
                    at(run.press_ms, 0.5), at(run.press_ms, 1.0), at(run.release_ms, 0.5), at(run.release_ms, 1.0));
    }
    std::fflush(stdout);
    g_main_loop_quit(loop);
    serving.join();
    std::quick_exit(0);
}

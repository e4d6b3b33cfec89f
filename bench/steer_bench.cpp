// Point and steer on the simulated camera, through the whole window (offscreen): Shift-clicks
// at 30-45 % of the width from the middle in all directions, at zoom 0 and at half zoom, on a
// camera unlike camsim's defaults (twice its speeds, a 30-degree lens, late motors), without
// RelativeMove and with it; then boxes of a quarter of the picture, in and out. Where the
// clicked scene point ended is read from the camera's position (its lens is known here), the
// time is from the click to the settled picture. Prints a table per click and a summary.
//   steer_bench ADDRESS [CLICKS_PER_ZOOM (12)]
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/camera_app.h"
#include "camsim_process.h"
#include "display/video_label.h"
#include "http_get.h"
#include "onvif/session.h"
#include "qt_wait.h"
#include "steer/point_steer.h"

namespace {

using namespace std::chrono_literals;
using kavrel::steer::PointSteer;
using kavrel::steer::SteerOutcome;

constexpr double kWide = 30.0, kTele = 7.5, kAspect = 16.0 / 9.0;

struct Position {
    double pan = 0, tilt = 0, zoom = 0;
};
double magnification(double zoom) { return 1.0 + (kWide / kTele - 1.0) * zoom; }
double across(double zoom) { return kWide / magnification(zoom); }

struct Run {
    std::string way;
    double zoom;
    double x, y;
    double error;  // widths
    double seconds;
    int corrections;
    bool settled;
};

class Bench {
public:
    explicit Bench(std::string address) : address_(std::move(address)) {}

    bool start(bool relative) {
        std::vector<std::string> args;
        for (const char* item : {"fov=30:7.5", "pan_speed=1", "tilt_speed=1", "zoom_speed=1", "move_delay=120",
                                 "stop_delay=150", "presets=W:Wide@0,0,0;H:Half@0,0,0.5;T:Tele@0,0,1"})
            args.insert(args.end(), {"--onvif", item});
        if (relative) args.insert(args.end(), {"--onvif", "relative_move=true"});
        camera_ = std::make_unique<kavrel::testing::CamsimProcess>(kavrel::testing::CamsimOptions{
            .address = address_, .family = "Camhi", .password = "bench", .size = "1280x720", .extra_args = args});
        if (!camera_->start()) return false;
        master_ = std::make_unique<QWidget>();
        app_ = new kavrel::CameraApp(master_.get());
        master_->findChild<QLineEdit*>("ip_entry")->setText(QString::fromStdString(address_));
        auto* family = master_->findChild<QComboBox*>("camera_dropdown");
        family->setCurrentIndex(family->findText("Camhi"));
        master_->findChild<QLineEdit*>("password_entry")->setText("bench");
        QTest::mouseClick(master_->findChild<QPushButton*>("connect_button"), Qt::LeftButton);
        return kavrel::testing::wait_until([&] { return !app_->connect_setup_running() && label()->has_picture(); }, 30s);
    }
    void stop() {
        if (app_) app_->shutdown();
        master_.reset();
        app_ = nullptr;
        camera_.reset();
    }
    kavrel::VideoLabel* label() { return master_->findChild<kavrel::VideoLabel*>("video_label"); }
    Position position() {
        const std::string stats = kavrel::testing::http_get("http://" + address_ + ":8080/camsim/stats");
        Position p;
        std::istringstream(stats.substr(stats.find("position=") + 9)) >> p.pan >> p.tilt >> p.zoom;
        return p;
    }
    void go_to(const char* preset) {
        kavrel::onvif::Session session(address_, 8080, "admin", "bench");
        session.goto_preset("Profile_1", std::string(preset));
        const quint64 shown = label()->picture_number();
        kavrel::testing::wait_until([&] { return label()->picture_number() > shown + 12; }, 10s);
    }
    std::optional<SteerOutcome> gesture(const std::function<void()>& act) {
        std::optional<SteerOutcome> outcome;
        const auto c = QObject::connect(app_->point_steer(), &PointSteer::finished,
                                        [&](const SteerOutcome& o) { outcome = o; });
        act();
        kavrel::testing::wait_until([&] { return outcome.has_value(); }, 30s);
        QObject::disconnect(c);
        kavrel::testing::wait_until([&] { return app_->ptz_commands_under_way() == 0; }, 30s);
        return outcome;
    }
    QPoint at(double x, double y) {
        return QPoint(static_cast<int>((x + 0.5) * label()->width()), static_cast<int>((y + 0.5) * label()->height()));
    }
    Run click(const std::string& way, double zoom_mark, double x, double y) {
        const Position from = position();
        const auto o = gesture([&] { QTest::mouseClick(label(), Qt::LeftButton, Qt::ShiftModifier, at(x, y)); });
        const Position to = position();
        const double pan_deg = from.pan * 180 + x * across(from.zoom);
        const double tilt_deg = from.tilt * 90 - y * across(from.zoom) / kAspect;
        const double fx = (pan_deg - to.pan * 180) / across(to.zoom);
        const double fy = -(tilt_deg - to.tilt * 90) / (across(to.zoom) / kAspect);
        return {way, zoom_mark, x, y, std::hypot(fx, fy / kAspect), o ? o->seconds : -1, o ? o->corrections : -1,
                o && o->end == SteerOutcome::End::Settled};
    }
    // A box of a quarter of the picture's sides; returns the zoom reached relative to the one asked.
    double box(bool in) {
        const Position from = position();
        gesture([&] {
            QWidget* l = label();
            const QPoint a = at(in ? -0.125 : 0.125, -0.125), b = at(in ? 0.125 : -0.125, 0.125);
            QMouseEvent press(QEvent::MouseButtonPress, a, l->mapToGlobal(a), Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(l, &press);
            for (int i = 1; i <= 5; ++i) {
                const QPoint p = a + (b - a) * i / 5;
                QMouseEvent move(QEvent::MouseMove, p, l->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
                QApplication::sendEvent(l, &move);
            }
            QMouseEvent release(QEvent::MouseButtonRelease, b, l->mapToGlobal(b), Qt::LeftButton, Qt::NoButton, {});
            QApplication::sendEvent(l, &release);
        });
        const double reached = magnification(position().zoom) / magnification(from.zoom);
        return in ? reached / 4.0 : (1.0 / reached) / 4.0;
    }

private:
    std::string address_;
    std::unique_ptr<kavrel::testing::CamsimProcess> camera_;
    std::unique_ptr<QWidget> master_;
    kavrel::CameraApp* app_ = nullptr;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: steer_bench ADDRESS [CLICKS_PER_ZOOM]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::string address = argv[1];
    const int clicks = argc > 2 ? std::max(4, std::atoi(argv[2])) : 12;
    std::vector<Run> runs;
    std::vector<double> box_ratio;
    for (const bool relative : {false, true}) {
        Bench bench(address);
        if (!bench.start(relative)) {
            std::fprintf(stderr, "steer_bench: the camera or the window did not start\n");
            return 1;
        }
        // One click to learn the camera first: what every later click starts from.
        bench.click("warm-up", 0, 0.2, 0.1);
        for (const auto& [preset, zoom] : {std::pair{"W", 0.0}, std::pair{"H", 0.5}}) {
            for (int i = 0; i < clicks; ++i) {
                bench.go_to(preset);
                const double angle = 2 * std::numbers::pi * i / clicks;
                const double radius = i % 2 ? 0.30 : 0.42;  // of the width (a distance, the height as widths)
                const double x = radius * std::cos(angle), y = radius * std::sin(angle) * kAspect;
                const double scale = std::max(1.0, std::max(std::abs(x), std::abs(y)) / 0.47);
                runs.push_back(bench.click(relative ? "RelativeMove" : "ContinuousMove", zoom, x / scale, y / scale));
            }
        }
        if (!relative) {
            for (int i = 0; i < 4; ++i) {
                bench.go_to("W");
                box_ratio.push_back(bench.box(true));
                bench.go_to("T");
                box_ratio.push_back(bench.box(false));
            }
        }
        bench.stop();
    }
    std::printf("| way | zoom | click x | click y | error (%% of width) | click to settled (s) | corrections |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Run& r : runs)
        std::printf("| %s | %.1f | %+.2f | %+.2f | %.2f%s | %.2f | %d |\n", r.way.c_str(), r.zoom, r.x, r.y, 100 * r.error,
                    r.settled ? "" : " (not settled)", r.seconds, r.corrections);
    for (const char* way : {"ContinuousMove", "RelativeMove"}) {
        std::vector<double> e, t;
        for (const Run& r : runs)
            if (r.way == way) e.push_back(100 * r.error), t.push_back(r.seconds);
        std::printf("%s: %zu clicks, error median %.2f %% max %.2f %%, time median %.2f s max %.2f s\n", way, e.size(),
                    median(e), e.empty() ? 0 : *std::max_element(e.begin(), e.end()), median(t),
                    t.empty() ? 0 : *std::max_element(t.begin(), t.end()));
    }
    std::printf("boxes of a quarter (ContinuousMove), zoom reached / asked:");
    for (const double r : box_ratio) std::printf(" %.3f", r);
    std::printf("\n");
    return 0;
}

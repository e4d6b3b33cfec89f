// Point and steer against the simulated camera, driven with the mouse on the live picture:
// Shift-clicks in all directions land the clicked scene point in the middle (read back from
// where the camera ended), by ContinuousMove stopped by the picture and by RelativeMove; boxes
// zoom in and out by their size, the wheel by a step; a click at the edge at full zoom; the pad
// takes over during a move (the move's Stop first); a Stop the camera refuses once is sent
// again; what a move learnt is kept for the remembered camera.
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "app_fixture.h"
#include "camsim_process.h"
#include "common/settings.h"
#include "http_get.h"
#include "onvif/session.h"
#include "steer/point_steer.h"

namespace {

using namespace std::chrono_literals;
using kavrel::steer::PointSteer;
using kavrel::steer::SteerOutcome;
using kavrel::testing::AppFixture;
using kavrel::testing::camsim_requests;
using kavrel::testing::CamsimProcess;
using kavrel::testing::clear_camsim_requests;
using kavrel::testing::wait_until;
using Lines = std::vector<std::string>;

constexpr double kWide = 30.0, kTele = 7.5;  // degrees across the picture at zoom 0 and 1 (the scene's 4x)
constexpr double kAspect = 16.0 / 9.0;
// Where the clicked point may end, in picture widths from the middle: the benchmark's figure is
// 3 % (median 1 %); a machine loaded far beyond its cores delays pictures and requests by tens
// of milliseconds at random, which moves a Stop decided by the picture, and a test must survive it.
constexpr double kLanded = 0.06;

struct Position {
    double pan = 0, tilt = 0, zoom = 0;
};

double magnification(double zoom) { return 1.0 + (kWide / kTele - 1.0) * zoom; }
double across(double zoom) { return kWide / magnification(zoom); }

// Where the scene point seen at picture point (x, y) from `from` is seen from `to`.
std::pair<double, double> seen_again(double x, double y, Position from, Position to) {
    const double pan_deg = from.pan * 180 + x * across(from.zoom);
    const double tilt_deg = from.tilt * 90 - y * across(from.zoom) / kAspect;
    return {(pan_deg - to.pan * 180) / across(to.zoom), -(tilt_deg - to.tilt * 90) / (across(to.zoom) / kAspect)};
}

class PointSteerTest : public AppFixture {
protected:
    void SetUp() override {
        settings_handle()->remove("point_steer");
        AppFixture::SetUp();
    }
    static std::unique_ptr<QSettings> settings_handle() { return kavrel::settings::open(); }

    // A Camhi camera unlike camsim's defaults: twice the speeds, half... a 30-degree lens, late motors.
    void connect_to(const std::string& address, std::vector<std::string> onvif = {}, const std::string& family = "Camhi") {
        std::vector<std::string> args;
        const std::vector<std::string> base = {"fov=30:7.5", "pan_speed=1", "tilt_speed=1", "zoom_speed=1",
                                               "move_delay=120", "stop_delay=150"};
        for (const auto& item : base) args.insert(args.end(), {"--onvif", item});
        for (const auto& item : onvif) args.insert(args.end(), {"--onvif", item});
        camera = std::make_unique<CamsimProcess>(kavrel::testing::CamsimOptions{
            .address = address, .family = family, .password = "secret", .size = "640x360", .extra_args = args});
        ASSERT_TRUE(camera->start()) << camera->error();
        this->address = address;
        port = family == "ICSEE/XMeye" ? 8899 : 8080;
        type_into(ip_entry(), QString::fromStdString(address));
        choose_family(QString::fromStdString(family));
        type_into(password_entry(), "secret");
        press_connect();
        ASSERT_EQ(connect_button()->text(), "Rozłącz");
        ASSERT_TRUE(wait_until([this] { return video_label()->has_picture(); }, 30s));
        // The address field's list of remembered cameras may have popped up: Qt gives the wheel to a popup only.
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }
    Position position() {
        const std::string stats = kavrel::testing::http_get("http://" + address + ":" + std::to_string(port) + "/camsim/stats");
        const auto at = stats.find("position=");
        Position p;
        std::istringstream(stats.substr(at + 9)) >> p.pan >> p.tilt >> p.zoom;
        return p;
    }
    Lines requests() { return camsim_requests(address, port); }
    PointSteer* steer() { return app->point_steer(); }

    // Runs a gesture and waits for its end.
    SteerOutcome run(const std::function<void()>& gesture) {
        QSignalSpy done(steer(), &PointSteer::finished);
        std::optional<SteerOutcome> outcome;
        const auto c = QObject::connect(steer(), &PointSteer::finished, [&](const SteerOutcome& o) { outcome = o; });
        gesture();
        EXPECT_TRUE(wait_until([&] { return outcome.has_value(); }, 30s));
        QObject::disconnect(c);
        EXPECT_TRUE(wait_until([this] { return app->ptz_commands_under_way() == 0; }, 30s));
        SteerOutcome failed;
        failed.end = SteerOutcome::End::Failed;
        return outcome.value_or(failed);
    }
    QPoint on_label(double x, double y) {
        return QPoint(static_cast<int>((x + 0.5) * video_label()->width()), static_cast<int>((y + 0.5) * video_label()->height()));
    }
    void shift_click(double x, double y) {
        QTest::mouseClick(video_label(), Qt::LeftButton, Qt::ShiftModifier, on_label(x, y));
    }
    void drag(double x0, double y0, double x1, double y1) {
        QWidget* label = video_label();
        const QPoint from = on_label(x0, y0), to = on_label(x1, y1);
        QMouseEvent press(QEvent::MouseButtonPress, from, label->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(label, &press);
        for (int i = 1; i <= 5; ++i) {
            const QPoint p = from + (to - from) * i / 5;
            QMouseEvent move(QEvent::MouseMove, p, label->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(label, &move);
        }
        auto* box = master->window()->findChild<QWidget*>("point_steer_box");
        (void)box;
        QMouseEvent release(QEvent::MouseButtonRelease, to, label->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(label, &release);
    }
    // The clicked point's distance from the middle where the camera ended, in picture widths.
    double landed(double x, double y, Position from) {
        const auto [fx, fy] = seen_again(x, y, from, position());
        return std::hypot(fx, fy / kAspect);
    }

    std::unique_ptr<CamsimProcess> camera;
    std::string address;
    int port = 8080;
};

struct Click {
    double x, y;
};
const Click kClicks[] = {{0.38, 0.0}, {-0.35, 0.1}, {0.1, -0.3}, {-0.2, 0.35}, {0.4, 0.3}};

TEST_F(PointSteerTest, ShiftClicksLandTheirPointInTheMiddleByContinuousMove) {
    connect_to("127.0.0.203");
    for (const Click c : kClicks) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        clear_camsim_requests(address, 8080);
        const Position from = position();
        const SteerOutcome o = run([&] { shift_click(c.x, c.y); });
        EXPECT_EQ(o.end, SteerOutcome::End::Settled) << o.why;
        EXPECT_FALSE(o.relative);
        EXPECT_LT(landed(c.x, c.y, from), kLanded);
        const Lines sent = requests();
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& l) { return l.starts_with("ContinuousMove"); }));
        EXPECT_EQ(sent.back(), "Stop profile=Profile_1 pantilt=true zoom=true");
        EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& l) { return l.starts_with("RelativeMove"); }));
    }
    // What the moves taught is kept for this remembered camera.
    const std::optional<kavrel::steer::CameraMotion> learnt = steer()->motion_of("Camhi 127.0.0.203");
    ASSERT_TRUE(learnt.has_value());
    EXPECT_GE(learnt->moves, 5);
    EXPECT_GT(learnt->pan_rate, 0);
    const QString kept = settings_handle()->value("point_steer/Camhi%20127.0.0.203").toString();
    EXPECT_EQ(kavrel::steer::parse_motion_text(kept.toStdString()), learnt);
}

// ICSEE/XMeye's pad pans with the opposite sign; camsim does not: the first turn goes the wrong
// way, the picture says so, and the turn goes on the right way (and stays learnt).
TEST_F(PointSteerTest, ACameraThatTurnsTheOtherWayIsSeenOnThePicture) {
    connect_to("127.0.0.211", {}, "ICSEE/XMeye");
    for (const Click c : {kClicks[0], kClicks[1]}) {
        const Position from = position();
        const SteerOutcome o = run([&] { shift_click(c.x, c.y); });
        EXPECT_EQ(o.end, SteerOutcome::End::Settled) << o.why;
        EXPECT_LT(landed(c.x, c.y, from), kLanded);
    }
    const auto learnt = steer()->motion_of("ICSEE/XMeye 127.0.0.211");
    ASSERT_TRUE(learnt.has_value());
    EXPECT_EQ(learnt->pan_sign, -1);
    EXPECT_EQ(learnt->tilt_sign, 1);
}

TEST_F(PointSteerTest, WhereTheCameraOffersRelativeMoveAClickIsOne) {
    connect_to("127.0.0.204", {"relative_move=true"});
    for (const Click c : {kClicks[0], kClicks[3]}) {
        clear_camsim_requests(address, 8080);
        const Position from = position();
        const SteerOutcome o = run([&] { shift_click(c.x, c.y); });
        EXPECT_EQ(o.end, SteerOutcome::End::Settled) << o.why;
        EXPECT_TRUE(o.relative);
        EXPECT_LT(landed(c.x, c.y, from), kLanded);
        const Lines sent = requests();
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& l) { return l.starts_with("RelativeMove"); }));
        EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& l) { return l.starts_with("ContinuousMove"); }));
    }
}

// Some cameras list RelativeMove and then refuse it: the click goes on by ContinuousMove, and
// so do the next ones.
TEST_F(PointSteerTest, ACameraThatListsRelativeMoveAndRefusesItIsSteeredByContinuousMove) {
    connect_to("127.0.0.212", {"relative_move=true", "fault.RelativeMove=ter:ActionNotSupported|PTZNotSupported"});
    for (const Click c : {kClicks[0], kClicks[2]}) {
        clear_camsim_requests(address, 8080);
        const Position from = position();
        const SteerOutcome o = run([&] { shift_click(c.x, c.y); });
        EXPECT_EQ(o.end, SteerOutcome::End::Settled) << o.why;
        EXPECT_FALSE(o.relative);
        EXPECT_LT(landed(c.x, c.y, from), kLanded);
        const Lines sent = requests();
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& l) { return l.starts_with("ContinuousMove"); }));
    }
    const Lines last = requests();
    EXPECT_TRUE(std::none_of(last.begin(), last.end(), [](const std::string& l) { return l.starts_with("RelativeMove"); }));
}

TEST_F(PointSteerTest, BoxesZoomInAndOutByTheirSizeAndTheWheelByASteps) {
    connect_to("127.0.0.205");
    // A box of a quarter of the picture's width and height, left to right: 4x in, its centre in the middle.
    Position from = position();
    SteerOutcome o = run([&] { drag(0.05, 0.05, 0.30, 0.30); });
    EXPECT_EQ(o.end, SteerOutcome::End::Settled) << o.why;
    Position to = position();
    EXPECT_NEAR(magnification(to.zoom) / magnification(from.zoom), 4.0, 4.0 * 0.15);
    // The box's centre within 3 % of the first picture's width (12 % of the zoomed one's).
    EXPECT_LT(landed(0.175, 0.175, from), 0.12);
    EXPECT_NEAR(o.zoom, magnification(to.zoom) / magnification(from.zoom), 0.15 * o.zoom);
    // Drawn right to left: out by as much.
    from = to;
    o = run([&] { drag(0.1, 0.0, -0.15, 0.25); });
    EXPECT_EQ(o.end, SteerOutcome::End::Settled) << o.why;
    to = position();
    EXPECT_NEAR(magnification(from.zoom) / magnification(to.zoom), 4.0, 4.0 * 0.15);
    // One notch away from the operator: a step in.
    from = to;
    o = run([&] {
        const QPoint at = on_label(0, 0);
        QWheelEvent wheel(at, video_label()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(video_label(), &wheel);
    });
    to = position();
    EXPECT_NEAR(magnification(to.zoom) / magnification(from.zoom), kavrel::steer::kWheelStep, 0.1);
}

TEST_F(PointSteerTest, AClickAtTheEdgeAtFullZoomLandsToo) {
    connect_to("127.0.0.206", {"presets=T:Tele@0.05,0.02,1"});
    {
        kavrel::onvif::Session session(address, 8080, "admin", "secret");
        session.goto_preset("Profile_1", std::string("T"));
    }
    ASSERT_TRUE(wait_until([this] { return position().zoom == 1.0; }, 10s));
    // ... and the picture shows it: a few pictures later.
    const quint64 shown = video_label()->picture_number();
    ASSERT_TRUE(wait_until([&] { return video_label()->picture_number() > shown + 12; }, 10s));
    // A camera known at this zoom (as a remembered one is after its first click here).
    EXPECT_EQ(run([&] { shift_click(0.15, 0.1); }).end, SteerOutcome::End::Settled);
    const Position from = position();
    const SteerOutcome o = run([&] { shift_click(0.47, -0.45); });
    EXPECT_EQ(o.end, SteerOutcome::End::Settled) << o.why;
    EXPECT_LT(landed(0.47, -0.45, from), kLanded);
}

TEST_F(PointSteerTest, ThePadTakesOverDuringAMoveAfterTheMovesStop) {
    // A slow camera: the turn takes seconds, long enough to press the pad in the middle of it.
    connect_to("127.0.0.207", {"pan_speed=0.02"});
    clear_camsim_requests(address, 8080);
    const SteerOutcome o = run([&] {
        shift_click(0.45, 0.0);
        ASSERT_TRUE(wait_until([&] { return position().pan > 0.001; }, 10s));
        QTest::mousePress(widget<QPushButton>("ptz_up_button"), Qt::LeftButton);
    });
    EXPECT_EQ(o.end, SteerOutcome::End::TakenOver);
    QTest::mouseRelease(widget<QPushButton>("ptz_up_button"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([this] { return app->ptz_commands_under_way() == 0; }, 30s));
    const Lines sent = requests();
    const auto pad = std::find(sent.begin(), sent.end(), "ContinuousMove profile=Profile_1 x=0 y=0.5 zoom=0");
    ASSERT_NE(pad, sent.end());
    ASSERT_NE(pad, sent.begin());
    EXPECT_EQ(*(pad - 1), "Stop profile=Profile_1 pantilt=true zoom=true");
    EXPECT_TRUE((pad - 1) != sent.begin() && (pad - 2)->starts_with("ContinuousMove profile=Profile_1 x="));
    EXPECT_EQ(sent.back(), "Stop profile=Profile_1 pantilt=true zoom=true");
    EXPECT_FALSE(steer()->busy());
}

TEST_F(PointSteerTest, AStopTheCameraRefusesIsSentAgain) {
    connect_to("127.0.0.208", {"fault.Stop=ter:Busy|Motor busy|1"});
    clear_camsim_requests(address, 8080);
    const Position from = position();
    const SteerOutcome o = run([&] { shift_click(0.4, 0.0); });
    EXPECT_EQ(o.end, SteerOutcome::End::Settled) << o.why;
    const std::string record = kavrel::testing::http_get("http://" + address + ":8080/camsim/requests");
    EXPECT_NE(record.find("Stop profile=Profile_1 pantilt=true zoom=true => ter:Busy"), std::string::npos) << record;
    EXPECT_NE(record.find("Stop profile=Profile_1 pantilt=true zoom=true => ok"), std::string::npos) << record;
    // The camera stands: the retried Stop held.
    const Position end = position();
    QTest::qWait(300);
    EXPECT_EQ(position().pan, end.pan);
    EXPECT_LT(landed(0.4, 0.0, from), 0.06);
}

// A camera that answers a Stop and goes on turning: the picture shows it, the Stop goes again
// and holds, and the point is brought back.
TEST_F(PointSteerTest, ACameraThatIgnoresAStopGetsItAgain) {
    connect_to("127.0.0.213", {"ignore_stops=1"});
    clear_camsim_requests(address, 8080);
    const Position from = position();
    const SteerOutcome o = run([&] { shift_click(0.4, 0.0); });
    EXPECT_EQ(o.end, SteerOutcome::End::Settled) << o.why;
    const Lines sent = requests();
    EXPECT_GE(std::count(sent.begin(), sent.end(), "Stop profile=Profile_1 pantilt=true zoom=true"), 2);
    const Position end = position();
    QTest::qWait(300);
    EXPECT_EQ(position().pan, end.pan);
    EXPECT_LT(landed(0.4, 0.0, from), kLanded);
}

}  // namespace

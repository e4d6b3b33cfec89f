// The full-screen picture on a real X server (an Xvfb of the test's own), driven by input the
// server itself routes (XTEST): a double-click lands on the label's own X window and must
// reach the window; keys go to the window with the X focus. What the server shows is read
// back from its pixels.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "app/camera_app.h"
#include "display/full_screen_view.h"
#include "display/video_label.h"
#include "camsim_process.h"
#include "http_get.h"
#include "ptz/ptz_keys.h"
#include "qt_wait.h"
#include "x_fake_input.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::CamsimProcess;
using kavrel::testing::wait_until;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kEscape = 0xff1b, kUp = 0xff52, kLeft = 0xff51, kShift = 0xffe1, kEqual = 0x3d;

// A window's pixels as the server shows them: 4 bytes each, the unused byte 255.
QImage server_pixels(xcb_connection_t* c, xcb_window_t w, QRect r) {
    auto* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                      static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height()), ~0u),
        nullptr);
    if (!reply) return {};
    QImage image(r.size(), QImage::Format_RGB32);
    const std::uint8_t* data = xcb_get_image_data(reply);
    for (int y = 0; y < r.height(); ++y) std::memcpy(image.scanLine(y), data + y * r.width() * 4, r.width() * 4);
    std::free(reply);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] |= 0xff000000u;
    }
    return image;
}

bool all_black(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0xffffff) != 0) return false;
    }
    return true;
}

// Xvfb, Qt on it (the xcb platform), a simulated camera and the main window connected to it.
class FullScreen : public ::testing::Test {
protected:
    // `screens`: Xvfb's -screen values, one X screen each; the main window goes on `on_screen`.
    void start(const char* address, const std::string& camera_size, std::vector<std::string> screens,
               int on_screen = 0) {
        std::vector<std::string> extra;
        for (std::size_t i = 1; i < screens.size(); ++i) {
            extra.push_back("-screen");
            extra.push_back(std::to_string(i));
            extra.push_back(screens[i]);
        }
        server = std::make_unique<XvfbServer>(screens[0], extra);
        ASSERT_TRUE(server->start()) << server->error();
        qputenv("DISPLAY", server->display().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        application = std::make_unique<QApplication>(argc, argv);
        x = xcb_connect(server->display().c_str(), nullptr);
        input = std::make_unique<XFakeInput>(server->display());
        ASSERT_TRUE(input->ok());

        camera = std::make_unique<CamsimProcess>(kavrel::testing::CamsimOptions{
            .address = address, .family = "Camhi", .password = "secret", .size = camera_size});
        ASSERT_TRUE(camera->start()) << camera->error();
        this->address = address;

        const QList<QScreen*> all = QGuiApplication::screens();
        ASSERT_EQ(all.size(), static_cast<qsizetype>(screens.size()));
        screen = all[on_screen];
        screen_index = on_screen;
        master = std::make_unique<QWidget>();
        master->setScreen(screen);  // before the app shows it
        master->move(screen->geometry().topLeft() + QPoint(20, 10));
        app = new kavrel::CameraApp(master.get());
        master->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(master.get(), 5000));
        // As a click there would, the main window takes the keyboard first.
        master->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(master.get(), 5000));

        master->findChild<QLineEdit*>("ip_entry")->setText(address);
        auto* family = master->findChild<QComboBox*>("camera_dropdown");
        family->setCurrentIndex(family->findText("Camhi"));
        master->findChild<QLineEdit*>("password_entry")->setText("secret");
        QTest::mouseClick(master->findChild<QPushButton*>("connect_button"), Qt::LeftButton);
        ASSERT_TRUE(wait_until([&] { return !app->connect_setup_running() && label()->has_picture(); }, 30s));
    }
    void TearDown() override {
        if (app) app->shutdown();
        master.reset();
        app = nullptr;
        camera.reset();
        input.reset();
        if (x) xcb_disconnect(x);
        x = nullptr;
        application.reset();
        server.reset();
        qunsetenv("DISPLAY");
    }

    kavrel::VideoLabel* label() { return master->findChild<kavrel::VideoLabel*>("video_label"); }
    kavrel::FullScreenView* view() { return app->full_screen_view(); }
    // X input lands in coordinates of the screen's own root; Qt's are the same for each X screen.
    // Near the top-left corner: the main window may be wider than a small screen.
    void double_click(QWidget* on) {
        const QPoint at = on->mapToGlobal(QPoint(40, 40));
        input->click(at.x(), at.y(), 2, screen_index);
    }
    // The label's X window is a child of the top-level one: the click goes through it.
    bool entered() {
        return wait_until([&] { return app->full_screen_shown() && view()->label()->draws_on_own_window(); }, 10s);
    }
    std::map<QString, QRect> main_window_geometry() {
        std::map<QString, QRect> out;
        for (QWidget* w : master->findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && w->window() == master.get())
                out[w->objectName()] = QRect(w->mapTo(master.get(), QPoint(0, 0)), w->size());
        out["(window)"] = master->geometry();
        return out;
    }
    Lines requests() { return kavrel::testing::camsim_requests(address, 8080); }

    int argc = 1;
    char name[20] = "full_screen_tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<QApplication> application;
    xcb_connection_t* x = nullptr;
    std::unique_ptr<XFakeInput> input;
    std::unique_ptr<CamsimProcess> camera;
    std::string address;
    std::unique_ptr<QWidget> master;
    kavrel::CameraApp* app = nullptr;
    QScreen* screen = nullptr;
    int screen_index = 0;
};

struct FitCase {
    const char* name;
    const char* address;
    const char* camera;
    std::vector<std::string> screens;
    int on_screen;
    QRect picture;  // in the screen's coordinates
};

TEST_F(FullScreen, ADoubleClickShowsThePictureOnTheWindowsScreenFittedWithBlackBars) {
    const FitCase cases[] = {
        {"4:3 camera, 16:9 screen: bars left and right", "127.0.25.1", "320x240", {"1920x1080x24"}, 0,
         QRect(240, 0, 1440, 1080)},
        {"16:9 camera, 5:4 screen: bars above and below", "127.0.25.2", "320x180", {"1280x1024x24"}, 0,
         QRect(0, 152, 1280, 720)},
        {"the window on the second of two screens", "127.0.25.3", "320x240", {"1024x768x24", "1920x1080x24"}, 1,
         QRect(240, 0, 1440, 1080)},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.address, c.camera, c.screens, c.on_screen);
        if (HasFatalFailure()) return;
        const auto before = main_window_geometry();

        double_click(label());
        ASSERT_TRUE(entered());
        EXPECT_EQ(view()->screen(), screen);
        EXPECT_EQ(view()->geometry(), screen->geometry());
        // Pictures keep coming, drawn in the view's own X window.
        const quint64 first = view()->label()->picture_number();
        ASSERT_TRUE(wait_until([&] { return view()->label()->picture_number() > first + 2; }, 15s));

        // The server's pixels: the picture exactly in the fitted rectangle, black all around.
        kavrel::VideoLabel* full = view()->label();
        const QImage given = full->drawn_on_own_window().copy();  // waits until the server drew it
        ASSERT_FALSE(given.isNull());
        const QImage shown = server_pixels(x, static_cast<xcb_window_t>(view()->winId()), view()->rect());
        ASSERT_EQ(shown.size(), screen->size());
        EXPECT_EQ(shown.copy(c.picture), given);
        EXPECT_EQ(given, full->picture());  // the frame on show, at the fitted size
        QRegion bars = QRegion(QRect(QPoint(0, 0), screen->size())) - QRegion(c.picture);
        for (const QRect& bar : bars) EXPECT_TRUE(all_black(shown.copy(bar))) << bar.x() << "," << bar.y();
        EXPECT_FALSE(all_black(given));

        // The main window underneath is as it was.
        EXPECT_EQ(main_window_geometry(), before);
        TearDown();
    }
}

TEST_F(FullScreen, EscAndASecondDoubleClickReturnToTheWindowAsItWas) {
    start("127.0.25.4", "320x180", {"1920x1080x24"});
    if (HasFatalFailure()) return;
    const auto before = main_window_geometry();
    for (const char* way : {"Esc", "double-click"}) {
        SCOPED_TRACE(way);
        double_click(label());
        ASSERT_TRUE(entered());
        EXPECT_TRUE(wait_until([&] { return view()->hasFocus(); }, 5s));
        const quint64 in_window = label()->picture_number();
        // A live picture shown full screen (a loaded X server may take a while to show the view).
        const quint64 full_before = view()->label()->picture_number();
        ASSERT_TRUE(wait_until([&] { return view()->label()->picture_number() > full_before; }, 15s));
        if (std::string(way) == "Esc") {
            input->key(kEscape, true);
            input->key(kEscape, false);
        } else {
            double_click(view()->label());
        }
        ASSERT_TRUE(wait_until([&] { return !app->full_screen_shown(); }, 5s));
        // The window's picture goes on from the last one, where it was.
        EXPECT_GT(label()->picture_number(), in_window);
        const quint64 back = label()->picture_number();
        EXPECT_TRUE(wait_until([&] { return label()->picture_number() > back + 2; }, 15s));
        EXPECT_TRUE(label()->draws_on_own_window());
        EXPECT_EQ(main_window_geometry(), before);
        // The keyboard is back where the double-click had put it: on the picture.
        EXPECT_TRUE(wait_until([&] { return label()->hasFocus(); }, 5s));
    }
}

TEST_F(FullScreen, KeysMoveTheCameraThereAndLeavingWhileAKeyIsHeldStopsIt) {
    start("127.0.25.5", "320x180", {"1920x1080x24"});
    if (HasFatalFailure()) return;
    const std::string stop = "Stop profile=Profile_1 pantilt=true zoom=true";
    double_click(label());
    ASSERT_TRUE(entered());
    ASSERT_TRUE(wait_until([&] { return view()->hasFocus(); }, 5s));
    // Each: presses (true) and releases on the keyboard, and the move they give. "+" is Shift and
    // "=" (the server's keymap is US); the order Shift comes up in changes the key the release reports.
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, bool>> keys;
        const char* move;
    };
    const Case cases[] = {
        {"Up", {{kUp, true}, {kUp, false}}, "x=0 y=0.5 zoom=0"},
        {"+, Shift up first", {{kShift, true}, {kEqual, true}, {kShift, false}, {kEqual, false}}, "x=0 y=0 zoom=0.5"},
        {"+, Shift up last", {{kShift, true}, {kEqual, true}, {kEqual, false}, {kShift, false}}, "x=0 y=0 zoom=0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kavrel::testing::clear_camsim_requests(address, 8080);
        for (const auto& [keysym, press] : c.keys) input->key(keysym, press);
        EXPECT_TRUE(wait_until([&] { return requests().size() == 2; }, 5s));
        QTest::qWait(200);  // nothing more comes
        EXPECT_EQ(requests(), (Lines{std::string("ContinuousMove profile=Profile_1 ") + c.move, stop}));
        EXPECT_EQ(app->ptz_keys()->keys_held(), 0);
    }

    // Esc while Left is still down: back in the window, and the camera stops.
    kavrel::testing::clear_camsim_requests(address, 8080);
    input->key(kLeft, true);
    EXPECT_TRUE(wait_until([&] { return requests().size() == 1; }, 5s));
    input->key(kEscape, true);
    input->key(kEscape, false);
    ASSERT_TRUE(wait_until([&] { return !app->full_screen_shown(); }, 5s));
    EXPECT_TRUE(wait_until([&] { return requests().size() == 2; }, 5s));
    EXPECT_EQ(requests(), (Lines{"ContinuousMove profile=Profile_1 x=-0.5 y=0 zoom=0", stop}));
    EXPECT_EQ(app->ptz_keys()->keys_held(), 0);
    input->key(kLeft, false);
    QTest::qWait(200);
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(FullScreen, DisconnectKeepsTheLastPictureThere) {
    start("127.0.25.6", "320x180", {"1920x1080x24"});
    if (HasFatalFailure()) return;
    double_click(label());
    ASSERT_TRUE(entered());
    kavrel::VideoLabel* full = view()->label();
    ASSERT_TRUE(wait_until([&] { return full->picture_number() > 2; }, 15s));

    app->connect_and_start_stream();  // "Rozłącz", as the button under the view would
    ASSERT_EQ(app->video_stream(), nullptr);
    const quint64 last = full->picture_number();
    const QImage given = full->drawn_on_own_window().copy();
    QTest::qWait(500);
    EXPECT_EQ(full->picture_number(), last);
    EXPECT_TRUE(app->full_screen_shown());
    const QRect at(full->pos(), full->size());
    EXPECT_EQ(server_pixels(x, static_cast<xcb_window_t>(view()->winId()), at), given);
}

// The camera goes away while the view is up: the notice of the picture area is drawn there.
TEST_F(FullScreen, ACameraThatGoesAwayShowsTheNoticeThere) {
    start("127.0.25.9", "320x180", {"1920x1080x24"});
    if (HasFatalFailure()) return;
    double_click(label());
    ASSERT_TRUE(entered());
    QTest::qWait(2500);  // pictures keep coming full screen: no notice in either label
    EXPECT_FALSE(view()->label()->placeholder().has_value());
    EXPECT_FALSE(label()->placeholder().has_value());
    camera->stop();
    EXPECT_TRUE(wait_until([&] { return view()->label()->placeholder().has_value(); }, 10s));
    EXPECT_FALSE(label()->placeholder().has_value());
}

// The run ends while the view is up, whichever way: the view neither keeps it alive nor refuses
// to close, and everything goes without a fault.
TEST_F(FullScreen, TheRunEndsWhileFullScreen) {
    struct Case {
        const char* name;
        const char* address;
        bool quit;  // the application told to quit, else the main window closed
    };
    for (const Case& c : {Case{"the main window closes", "127.0.25.7", false},
                          Case{"the application is told to quit", "127.0.25.8", true}}) {
        SCOPED_TRACE(c.name);
        start(c.address, "320x180", {"1920x1080x24"});
        if (HasFatalFailure()) return;
        double_click(label());
        ASSERT_TRUE(entered());
        bool ended_by_itself = true;
        QTimer::singleShot(0, master.get(), [&] {
            if (c.quit) QApplication::quit();
            else master->close();
        });
        QTimer::singleShot(5000, application.get(), [&] {
            ended_by_itself = false;
            QApplication::exit(1);
        });
        QApplication::exec();
        EXPECT_TRUE(ended_by_itself);
        app->shutdown();
        EXPECT_FALSE(app->full_screen_shown());
        TearDown();  // the view and its X window go with the main window
    }
}

// The sound's control in full screen: nothing over the picture until the pointer moves there,
// then the loudspeaker and volume in the picture's lower right corner, gone again after a while.
TEST_F(FullScreen, TheSoundControlComesOverThePictureWhenThePointerMoves) {
    start("127.0.25.10", "320x180", {"1920x1080x24"});
    if (HasFatalFailure()) return;
    double_click(label());
    ASSERT_TRUE(entered());
    const auto control = [&]() -> QWidget* { return view()->findChild<QWidget*>("full_screen_sound_frame"); };
    EXPECT_TRUE(control() == nullptr || !control()->isVisible());
    const QPoint moved = view()->label()->mapToGlobal(QPoint(200, 200));
    input->click(moved.x(), moved.y(), 1, screen_index);
    ASSERT_TRUE(wait_until([&] { return control() && control()->isVisible(); }, 5s));
    const QRect picture(view()->label()->mapTo(view(), QPoint(0, 0)), view()->label()->size());
    const QRect placed(control()->mapTo(view(), QPoint(0, 0)), control()->size());
    EXPECT_TRUE(picture.contains(placed));
    EXPECT_GT(placed.left(), picture.center().x());
    EXPECT_GT(placed.top(), picture.center().y());
    ASSERT_NE(view()->findChild<QWidget*>("full_screen_sound_button"), nullptr);
    EXPECT_TRUE(wait_until([&] { return !control()->isVisible(); }, 10s));
}

}  // namespace

// Point and steer on a real X server (an Xvfb of the test's own) with input the server itself
// routes (XTEST): the picture is drawn on the label's own X window, and the Shift-click and the
// drag given to that window must reach the gestures, in the window and full screen; the box
// shows while it is drawn. KAVREL_STEER_SCREENSHOT=FILE.png keeps the screen with the box.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <xcb/xcb.h>

#include "app/camera_app.h"
#include "camsim_process.h"
#include "display/full_screen_view.h"
#include "display/video_label.h"
#include "http_get.h"
#include "qt_wait.h"
#include "steer/point_steer.h"
#include "x_fake_input.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using kavrel::steer::PointSteer;
using kavrel::steer::SteerOutcome;
using kavrel::testing::CamsimProcess;
using kavrel::testing::wait_until;

constexpr std::uint32_t kShift = 0xffe1;

// Reads the root window, so the result holds what the server shows there, with windows stacked
// over one another, rather than one widget's own rendering. A failed request gives a null QImage.
QImage screen_pixels(xcb_connection_t* c, int width, int height) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0,
                                                    static_cast<std::uint16_t>(width),
                                                    static_cast<std::uint16_t>(height), ~0u),
                                      nullptr);
    if (!reply) return {};
    QImage image(width, height, QImage::Format_RGB32);
    const std::uint8_t* data = xcb_get_image_data(reply);
    // Four bytes a pixel and no padding between rows are taken for granted: at a width of 1600 a
    // row is 6400 bytes, and row 2 starts at byte 12800. The copy goes row by row through
    // scanLine, so the image's own row layout doesn't matter.
    for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), data + y * width * 4, width * 4);
    // The pixel data lies inside the reply, so the reply is freed only after the last row is
    // copied.
    std::free(reply);
    return image;
}

// Runs the whole chain for each test: X server, Qt application, fake input, simulated camera and a
// connected main window. The finished signal writes to outcome, and the tests take it from there
// through wait_outcome.
class SteerOnX : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so it has to cope with
    // members that were never filled.
    void SetUp() override {
        server = std::make_unique<XvfbServer>("1600x900x24");
        ASSERT_TRUE(server->start()) << server->error();
        // Both variables must be set before QApplication is constructed, because it picks its
        // platform plugin and display at that moment.
        qputenv("DISPLAY", server->display().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        application = std::make_unique<QApplication>(argc, argv);
        // A connection apart from Qt's own, used for reading the screen back.
        x = xcb_connect(server->display().c_str(), nullptr);
        input = std::make_unique<XFakeInput>(server->display());
        ASSERT_TRUE(input->ok());
        camera = std::make_unique<CamsimProcess>(kavrel::testing::CamsimOptions{
            .address = "127.0.0.209", .family = "Camhi", .password = "secret", .size = "1280x720",
            .extra_args = {"--onvif", "fov=40:10", "--onvif", "move_delay=100", "--onvif", "stop_delay=100"}});
        ASSERT_TRUE(camera->start()) << camera->error();
        master = std::make_unique<QWidget>();
        app = new kavrel::CameraApp(master.get());
        master->move(20, 10);
        master->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(master.get(), 5000));
        master->activateWindow();
        master->findChild<QLineEdit*>("ip_entry")->setText("127.0.0.209");
        auto* family = master->findChild<QComboBox*>("camera_dropdown");
        family->setCurrentIndex(family->findText("Camhi"));
        master->findChild<QLineEdit*>("password_entry")->setText("secret");
        QTest::mouseClick(master->findChild<QPushButton*>("connect_button"), Qt::LeftButton);
        // The end of the set-up alone isn't enough: the gestures need a picture to refer to, so
        // the first one is awaited too.
        ASSERT_TRUE(wait_until([&] { return !app->connect_setup_running() && label()->has_picture(); }, 30s));
        connection = QObject::connect(app->point_steer(), &PointSteer::finished,
                                      [this](const SteerOutcome& o) { outcome = o; });
    }
    // Takes things down against the order of their making: widgets go before the QApplication they
    // need, and the server goes last because Qt, the input and x are its clients.
    void TearDown() override {
        QObject::disconnect(connection);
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
    // Takes the outcome and empties the member, so the next call waits for a new move instead of
    // returning the old one. After 30 s without a signal it returns nullopt.
    std::optional<SteerOutcome> wait_outcome() {
        wait_until([&] { return outcome.has_value(); }, 30s);
        auto o = outcome;
        outcome.reset();
        return o;
    }
    // The box is a top-level window, not a child of the label, so it is looked up by name among
    // those; null while there is none.
    QWidget* box() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "point_steer_box") return w;
        return nullptr;
    }
    // Asks the simulated camera over HTTP instead of the app. The 9 skips "position=", and the
    // extraction stops at the first character that can't belong to a number, leaving just the
    // first value.
    double pan() {
        const std::string stats = kavrel::testing::http_get("http://127.0.0.209:8080/camsim/stats");
        double p = 0;
        std::istringstream(stats.substr(stats.find("position=") + 9)) >> p;
        return p;
    }

    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // members and not locals of SetUp.
    int argc = 1;
    char name[20] = "steer_x11_tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<QApplication> application;
    xcb_connection_t* x = nullptr;
    std::unique_ptr<XFakeInput> input;
    std::unique_ptr<CamsimProcess> camera;
    std::unique_ptr<QWidget> master;
    kavrel::CameraApp* app = nullptr;
    std::optional<SteerOutcome> outcome;
    QMetaObject::Connection connection;
};

TEST_F(SteerOnX, GesturesOnThePicturesOwnXWindowReachTheSteerInTheWindowAndFullScreen) {
    ASSERT_TRUE(label()->draws_on_own_window());
    // Shift-click right of the middle: the camera turns right and the point lands.
    const QPoint right = label()->mapToGlobal(QPoint(label()->width() * 85 / 100, label()->height() / 2));
    input->key(kShift, true);
    input->click(right.x(), right.y());
    input->key(kShift, false);
    auto o = wait_outcome();
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->end, SteerOutcome::End::Settled) << o->why;
    EXPECT_LT(o->error, 0.04);
    EXPECT_GT(pan(), 0.0);

    // Full screen (a double-click, which stays what it was), then a box drawn there: a zoom in.
    const QPoint middle = label()->mapToGlobal(QPoint(40, 40));
    input->click(middle.x(), middle.y(), 2);
    // Being shown and drawing on its own X window are awaited together, since the drag below must
    // land on that window.
    ASSERT_TRUE(wait_until([&] { return app->full_screen_shown() && app->full_screen_view()->label()->draws_on_own_window(); }, 10s))
        << app->full_screen_shown();
    EXPECT_FALSE(outcome.has_value());  // a double-click is no gesture
    kavrel::VideoLabel* full = app->full_screen_view()->label();
    const QPoint from = full->mapToGlobal(QPoint(full->width() * 40 / 100, full->height() * 40 / 100));
    // From 40 to 65 percent is a quarter of the label each way, so a picture that fills it should
    // be zoomed by 1 / 0.25 = 4, the value expected at the end.
    const QPoint to = full->mapToGlobal(QPoint(full->width() * 65 / 100, full->height() * 65 / 100));
    input->press_at(from.x(), from.y());
    // Multiplying before dividing keeps the integer steps even and makes step 8 land exactly on
    // the end point; with a distance of 400, step 3 is 150 pixels along.
    for (int i = 1; i <= 8; ++i) input->move_to(from.x() + (to.x() - from.x()) * i / 8, from.y() + (to.y() - from.y()) * i / 8);
    // The box follows the pointer while the button is held.
    const QRect drawn = QRect(from, to).normalized().adjusted(2, 2, -2, -2);
    // The expected rectangle was shrunk by 2 pixels a side, so small differences at the edges
    // don't fail the check.
    EXPECT_TRUE(wait_until([&] { return box() && box()->isVisible() && box()->geometry().contains(drawn); }, 30s))
        << (box() ? box()->geometry().width() : -1);
    if (const char* shot = std::getenv("KAVREL_STEER_SCREENSHOT")) {
        // Gives the box time to be painted on the server before the screen is read.
        QTest::qWait(300);
        const QSize size = full->screen()->geometry().size();
        screen_pixels(x, size.width(), size.height()).save(shot);
    }
    // The button stays down until here because the box is checked and captured in mid-drag.
    input->release();
    o = wait_outcome();
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->end, SteerOutcome::End::Settled) << o->why;
    EXPECT_NEAR(o->zoom, 4.0, 0.6);
    EXPECT_FALSE(box()->isVisible());
}

}  // namespace

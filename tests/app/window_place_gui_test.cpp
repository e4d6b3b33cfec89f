// The main window on X servers of the test's own (Xvfb) with screens of several sizes: as the
// server itself shows it, the whole window is on the screen, at +500+50 wherever it fits there.
#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "app/camera_app.h"
#include "xvfb_server.h"

namespace {

struct ServerRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window's rectangle on the root window, as the X server holds it.
ServerRect on_root(xcb_connection_t* c, xcb_window_t window) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    ServerRect r;
    if (auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0),
                                                   nullptr)) {
        r.x = at->dst_x;
        r.y = at->dst_y;
        std::free(at);
    }
    if (auto* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
        r.width = size->width;
        r.height = size->height;
        std::free(size);
    }
    return r;
}

struct Layout {
    const char* name;
    const char* screen;  // Xvfb's -screen value
    int width, height;   // the screen's size
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class WindowOnScreen : public ::testing::TestWithParam<Layout> {};

// No panel on these screens: the free area is the whole screen, and no window manager adds a frame.
TEST_P(WindowOnScreen, TheWholeWindowIsOnTheScreenAtItsPlaceWhereItFits) {
    const Layout& layout = GetParam();
    XvfbServer server(layout.screen);
    ASSERT_TRUE(server.start()) << server.error();
    qputenv("DISPLAY", server.display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "window_place_gui_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    // As the program's start makes it.
    QWidget master;
    master.setWindowIcon(QIcon("48.ico"));
    master.setMinimumSize(400, 600);
    auto* app = new kavrel::CameraApp(&master);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&master, 10000));
    QApplication::processEvents();

    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const ServerRect shown = on_root(c, static_cast<xcb_window_t>(master.winId()));
    xcb_disconnect(c);
    const std::string where = std::to_string(shown.width) + "x" + std::to_string(shown.height) + "+" +
                              std::to_string(shown.x) + "+" + std::to_string(shown.y);
    ASSERT_GE(shown.width, 400) << where;
    const bool fits = shown.width <= layout.width && shown.height <= layout.height;
    if (!fits) {
        // Larger than the screen: its top-left part, title bar and menu, is on it.
        EXPECT_EQ(shown.x, 0) << where;
        EXPECT_EQ(shown.y, 0) << where;
    } else {
        EXPECT_GE(shown.x, 0) << where;
        EXPECT_GE(shown.y, 0) << where;
        EXPECT_LE(shown.x + shown.width, layout.width) << where;
        EXPECT_LE(shown.y + shown.height, layout.height) << where;
        // Moved no farther than it must: at +500+50, or against the edge it would cross.
        EXPECT_TRUE(shown.x == 500 || shown.x + shown.width == layout.width) << where;
        EXPECT_TRUE(shown.y == 50 || shown.y + shown.height == layout.height) << where;
        EXPECT_EQ(shown.x == 500, 500 + shown.width <= layout.width) << where;
        EXPECT_EQ(shown.y == 50, 50 + shown.height <= layout.height) << where;
    }
    const std::string screen = layout.name;
    if (screen == "FullHd") {
        EXPECT_EQ(where.substr(where.find('+')), "+500+50");
    } else if (screen == "Wide1600x900") {
        EXPECT_TRUE(fits) << where;
    } else if (screen == "Small1280x720") {
        EXPECT_FALSE(fits) << where;
    }
    app->shutdown();
}

// The place's own screen; 1600x900 and the common laptop's 1366x768; a screen narrower than
// the window.
INSTANTIATE_TEST_SUITE_P(Screens, WindowOnScreen,
                         ::testing::Values(Layout{"FullHd", "1920x1080x24", 1920, 1080},
                                           Layout{"Wide1600x900", "1600x900x24", 1600, 900},
                                           Layout{"Laptop1366x768", "1366x768x24", 1366, 768},
                                           Layout{"Small1280x720", "1280x720x24", 1280, 720}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

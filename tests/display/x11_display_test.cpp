// The live picture on a real X server (an Xvfb of the test's own): the label's own X window
// and the toolkit's way, checked against the pixels the server holds.
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <xcb/xcb.h>

#include "app/camera_app.h"
#include "display/picture_placeholder.h"
#include "display/video_label.h"
#include "display/x11_picture_window.h"
#include "video/frame.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using kavrel::X11PictureWindow;

// A client of the test's own: makes the parent windows and reads what the server shows.
class XClient {
public:
    explicit XClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~XClient() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }

    // A white top-level window, mapped.
    xcb_window_t make_window(int width, int height) {
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen_->white_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        xcb_map_window(c_, w);
        sync();
        return w;
    }
    void unmap(xcb_window_t w) {
        xcb_unmap_window(c_, w);
        sync();
    }
    void map(xcb_window_t w) {
        xcb_map_window(c_, w);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // The pixels of `w`'s rectangle as the server shows them, 4 bytes each, the unused byte 255.
    std::vector<std::uint8_t> pixels(xcb_window_t w, int x, int y, int width, int height) {
        auto* reply = xcb_get_image_reply(c_,
                                          xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(x),
                                                        static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                                                        static_cast<std::uint16_t>(height), ~0u),
                                          nullptr);
        if (!reply) return {};
        const std::uint8_t* data = xcb_get_image_data(reply);
        std::vector<std::uint8_t> out(data, data + xcb_get_image_data_length(reply));
        std::free(reply);
        for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
        return out;
    }

private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
};

// Every pixel different from its neighbours, so a shifted or mixed-up picture cannot match.
void paint_pattern(std::uint8_t* pixels, int stride, int width, int height, int seed) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels + y * stride + x * 4;
            p[0] = static_cast<std::uint8_t>(x * 3 + seed);
            p[1] = static_cast<std::uint8_t>(y * 5 + seed);
            p[2] = static_cast<std::uint8_t>((x ^ y) + seed);
            p[3] = 255;
        }
    }
}

std::vector<std::uint8_t> copy_of(const std::uint8_t* pixels, int stride, int height) {
    return std::vector<std::uint8_t>(pixels, pixels + stride * height);
}

// A full-size frame whose every pixel tells where it is, so a scaled picture differs from a notice.
kavrel::Frame gradient_frame() {
    cv::Mat bgr(1080, 1920, CV_8UC3);
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x)
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x / 8), static_cast<uchar>(y / 5),
                                                static_cast<uchar>((x + y) / 12));
    return kavrel::Frame::from_bgr(bgr);
}

void draw_through_toolkit(bool toolkit) {
    if (toolkit) qputenv("KAVREL_LIVE_VIEW_DRAWING", "toolkit");
    else qunsetenv("KAVREL_LIVE_VIEW_DRAWING");
}

// An 840x580 label at (30, 40) in a window of its own, not shown yet.
struct LabelInWindow {
    QWidget window;
    kavrel::VideoLabel* label;
    LabelInWindow() : label(new kavrel::VideoLabel(&window)) {
        window.setFixedSize(920, 660);
        label->setFixedSize(840, 580);
        label->move(30, 40);
    }
};

TEST(X11PictureWindow, DrawsEachPictureAndDrawsTheLastAgainWhenExposed) {
    XvfbServer server("640x480x24");
    ASSERT_TRUE(server.start()) << server.error();
    XClient client(server.display());
    ASSERT_TRUE(client.ok());
    const xcb_window_t parent = client.make_window(200, 150);

    std::string why;
    auto own = X11PictureWindow::create(server.display(), parent, 64, 48, why);
    ASSERT_TRUE(own) << why;
    EXPECT_FALSE(own->shown());
    std::vector<std::uint8_t> last;
    for (int seed = 0; seed < 3; ++seed) {  // both buffers, and the first again
        std::uint8_t* buffer = own->next_buffer(1s);
        ASSERT_NE(buffer, nullptr);
        paint_pattern(buffer, own->stride(), 64, 48, seed * 40);
        last = copy_of(buffer, own->stride(), 48);
        ASSERT_TRUE(own->present(10, 20));
        ASSERT_TRUE(own->wait_drawn(2s));
        EXPECT_EQ(client.pixels(parent, 10, 20, 64, 48), last) << "picture " << seed;
    }
    EXPECT_TRUE(own->shown());
    EXPECT_EQ(copy_of(own->shown_pixels(), own->stride(), 48), last);

    // Unmapped and mapped again, the parent paints its white background and the window with
    // none shows what was there; the window's exposure puts the picture back.
    client.unmap(parent);
    client.map(parent);
    EXPECT_NE(client.pixels(parent, 10, 20, 64, 48), last);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (client.pixels(parent, 10, 20, 64, 48) != last && std::chrono::steady_clock::now() < deadline)
        own->wait_drawn(1s);  // handles the exposure, then waits until the server drew it
    EXPECT_EQ(client.pixels(parent, 10, 20, 64, 48), last);

    // Hidden, the parent's background shows there; moved, the picture is drawn at its new place.
    own->hide();
    ASSERT_TRUE(own->wait_drawn(2s));  // the unmap went on the window's own connection
    EXPECT_EQ(client.pixels(parent, 10, 20, 64, 48), std::vector<std::uint8_t>(64 * 48 * 4, 255));
    std::uint8_t* buffer = own->next_buffer(1s);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, last.data(), last.size());
    ASSERT_TRUE(own->present(100, 90));
    ASSERT_TRUE(own->wait_drawn(2s));
    EXPECT_EQ(client.pixels(parent, 100, 90, 64, 48), last);
    EXPECT_TRUE(own->failure().empty()) << own->failure();
}

TEST(X11PictureWindow, RefusesServersAndWindowsItCannotDrawOn) {
    struct Case {
        const char* name;
        const char* screen;
        std::vector<std::string> xvfb_args;
        bool bad_parent;
        const char* why;
    };
    const Case cases[] = {
        {"no MIT-SHM", "640x480x24", {"-extension", "MIT-SHM"}, false, "no MIT-SHM"},
        {"16-bit pixels", "640x480x16", {}, false, "not 32-bit"},
        {"no such parent", "640x480x24", {}, true, "no such parent window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XvfbServer server(c.screen, c.xvfb_args);
        ASSERT_TRUE(server.start()) << server.error();
        XClient client(server.display());
        const xcb_window_t parent = c.bad_parent ? 0x3fffff0 : client.make_window(100, 100);
        std::string why;
        EXPECT_EQ(X11PictureWindow::create(server.display(), parent, 64, 48, why), nullptr);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // A server that is not there. A number freed by stopping a server of our own would be handed
    // at once to the next test's Xvfb (they take the lowest free one), so take one far above theirs.
    std::string display;
    for (int n = 64000; n < 65000 && display.empty(); ++n)
        if (!std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            display = ":" + std::to_string(n);
    ASSERT_FALSE(display.empty());
    std::string why;
    EXPECT_EQ(X11PictureWindow::create(display, 1, 64, 48, why), nullptr);
    EXPECT_EQ(why, "no connection to the X server");
}

TEST(X11PictureWindow, AServerThatGoesAwayIsAFailureNotACrash) {
    auto server = std::make_unique<XvfbServer>("640x480x24");
    ASSERT_TRUE(server->start()) << server->error();
    XClient client(server->display());
    const xcb_window_t parent = client.make_window(100, 100);
    std::string why;
    auto own = X11PictureWindow::create(server->display(), parent, 64, 48, why);
    ASSERT_TRUE(own) << why;
    ASSERT_NE(own->next_buffer(1s), nullptr);
    ASSERT_TRUE(own->present(0, 0));
    server.reset();
    EXPECT_FALSE(own->wait_drawn(2s));
    EXPECT_EQ(own->next_buffer(100ms), nullptr);
    EXPECT_FALSE(own->present(0, 0));
    EXPECT_NE(own->failure().find("connection to the X server broke"), std::string::npos) << own->failure();
}

// Qt's xcb platform on an X server of the test's own, with a client of the test's own there.
// `environment` ("NAME=value" pairs) is set while the application starts.
struct QtOnXvfb {
    explicit QtOnXvfb(const std::string& screen, std::vector<std::pair<const char*, const char*>> environment = {})
        : server(screen), started(server.start()) {
        qputenv("DISPLAY", server.display().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        for (auto& [name, value] : environment) qputenv(name, value);
        application = std::make_unique<QApplication>(argc, argv);
        for (auto& [name, value] : environment) qunsetenv(name);
        client = std::make_unique<XClient>(server.display());
    }
    XvfbServer server;
    bool started;
    int argc = 1;
    char name[18] = "x11_display_tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    std::unique_ptr<XClient> client;
};

// The label in a window of the toolkit on the X server: what the server shows at the label's
// place is the label's picture, drawn through its own window and through the toolkit's way.
TEST(VideoLabelOnX11, TheServerShowsTheLabelsPictureEitherWay) {
    QtOnXvfb x("1280x800x24");
    ASSERT_TRUE(x.started) << x.server.error();
    XClient& client = *x.client;

    const kavrel::Frame frame = gradient_frame();

    for (const bool toolkit : {false, true}) {
        SCOPED_TRACE(toolkit ? "the toolkit's way" : "own window");
        draw_through_toolkit(toolkit);
        LabelInWindow shown;
        QWidget& window = shown.window;
        kavrel::VideoLabel* label = shown.label;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        const auto id = static_cast<xcb_window_t>(window.winId());

        ASSERT_TRUE(label->show_frame(frame));
        EXPECT_EQ(label->draws_on_own_window(), !toolkit);
        const QImage picture = label->picture();
        const std::vector<std::uint8_t> expected = copy_of(picture.constBits(), picture.bytesPerLine(), 580);
        auto shown_there = [&] { return client.pixels(id, 30, 40, 840, 580) == expected; };
        // Until the server has drawn it: the label's own connection, or the toolkit's flush.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (label->draws_on_own_window()) label->drawn_on_own_window();
                return shown_there();
            },
            5000));
        // A grab draws the picture too.
        EXPECT_EQ(label->grab().toImage().convertToFormat(QImage::Format_RGB32), picture);

        // Hidden and shown again, with no new frame: the last picture comes back.
        label->hide();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown_there(); }, 5000));
        label->show();
        EXPECT_TRUE(QTest::qWaitFor(shown_there, 5000));
    }
    qunsetenv("KAVREL_LIVE_VIEW_DRAWING");
}

// The notice in place of the picture reaches the server the way the picture does: on the
// label's own window from the window's first show on, and through the toolkit.
TEST(VideoLabelOnX11, TheNoticeIsDrawnWhereThePictureIsEitherWay) {
    QtOnXvfb x("1280x800x24");
    ASSERT_TRUE(x.started) << x.server.error();
    XClient& client = *x.client;
    const kavrel::PicturePlaceholder waiting{QString::fromUtf8("Łączenie z kamerą…"),
                                             QString::fromUtf8("złe hasło lub login")};
    const kavrel::PicturePlaceholder lost{QString::fromUtf8("Kamera nie odpowiada: ponawiam połączenie…"),
                                          QString::fromUtf8("połączenie odrzucone")};
    const kavrel::Frame frame = gradient_frame();

    for (const bool toolkit : {false, true}) {
        SCOPED_TRACE(toolkit ? "the toolkit's way" : "own window");
        draw_through_toolkit(toolkit);
        LabelInWindow shown;
        QWidget& window = shown.window;
        kavrel::VideoLabel* label = shown.label;
        // Set before the window is first shown, as the application does at start.
        label->show_placeholder(waiting);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        const auto id = static_cast<xcb_window_t>(window.winId());
        EXPECT_EQ(label->draws_on_own_window(), !toolkit);
        auto server_shows = [&](const QImage& image) {
            const std::vector<std::uint8_t> expected = copy_of(image.constBits(), image.bytesPerLine(), 580);
            return QTest::qWaitFor(
                [&] {
                    if (label->draws_on_own_window()) label->drawn_on_own_window();
                    return client.pixels(id, 30, 40, 840, 580) == expected;
                },
                5000);
        };
        EXPECT_TRUE(server_shows(kavrel::picture_placeholder_image(QSize(840, 580), waiting)));

        // A frame replaces it; a notice covers the frame; without it the frame is back.
        ASSERT_TRUE(label->show_frame(frame));
        EXPECT_FALSE(label->placeholder().has_value());
        EXPECT_TRUE(server_shows(label->picture()));
        label->show_placeholder(lost);
        EXPECT_TRUE(server_shows(kavrel::picture_placeholder_image(QSize(840, 580), lost)));
        // Changed while hidden (another page): shown again, the new notice is there.
        label->hide();
        label->show_placeholder(waiting);
        label->show();
        EXPECT_TRUE(server_shows(kavrel::picture_placeholder_image(QSize(840, 580), waiting)));
        label->clear_placeholder();
        EXPECT_TRUE(server_shows(label->picture()));
    }
    qunsetenv("KAVREL_LIVE_VIEW_DRAWING");
}

// The application's first start on a real X server: the area asks for a camera, drawn on the
// label's own window, and says it in English after the language change.
TEST(CameraAppOnX11, FirstStartShowsTheConnectNoticeOnTheLabelsOwnWindow) {
    // The window opens at (500, 50), 1385 wide: the server reads back only what is on screen.
    QtOnXvfb x("2000x900x24");
    ASSERT_TRUE(x.started) << x.server.error();
    auto master = std::make_unique<QWidget>();
    auto* app = new kavrel::CameraApp(master.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(master.get(), 5000));
    auto* label = master->findChild<kavrel::VideoLabel*>("video_label");
    ASSERT_NE(label, nullptr);
    const auto id = static_cast<xcb_window_t>(master->winId());
    const QPoint at = label->mapTo(master.get(), QPoint(0, 0));
    auto server_shows = [&](const char* line) {
        const QImage image = kavrel::picture_placeholder_image(QSize(840, 580), {QString::fromUtf8(line), {}});
        const std::vector<std::uint8_t> expected = copy_of(image.constBits(), image.bytesPerLine(), 580);
        return QTest::qWaitFor(
            [&] {
                label->drawn_on_own_window();
                return x.client->pixels(id, at.x(), at.y(), 840, 580) == expected;
            },
            5000);
    };
    EXPECT_TRUE(label->draws_on_own_window());
    EXPECT_TRUE(server_shows("Brak obrazu: połącz się z kamerą"));
    master->findChild<QComboBox*>("language_dropdown")->setCurrentText("English");
    app->change_language();
    EXPECT_TRUE(label->draws_on_own_window());
    EXPECT_TRUE(server_shows("No picture: connect to a camera"));
    app->shutdown();
}

// On a screen scaled by two the label is 1680x1160 screen pixels: the toolkit scales the
// picture there, the label's own window (of the picture's pixels) would cover a quarter.
TEST(VideoLabelOnX11, AScaledScreenIsLeftToTheToolkit) {
    QtOnXvfb x("1920x1400x24", {{"QT_SCALE_FACTOR", "2"}});
    ASSERT_TRUE(x.started) << x.server.error();
    XClient& client = *x.client;

    QWidget window;
    window.setFixedSize(900, 640);
    auto* label = new kavrel::VideoLabel(&window);
    label->setFixedSize(840, 580);
    label->move(30, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    ASSERT_EQ(label->devicePixelRatio(), 2.0);
    cv::Mat bgr(1080, 1920, CV_8UC3, cv::Scalar(40, 160, 220));  // one colour: scaling keeps it
    ASSERT_TRUE(label->show_frame(kavrel::Frame::from_bgr(bgr)));
    EXPECT_FALSE(label->draws_on_own_window());
    const QRgb colour = label->picture().pixel(0, 0);
    const std::vector<std::uint8_t> expected = [&] {
        std::vector<std::uint8_t> row;
        for (int i = 0; i < 1680 * 1160; ++i)
            row.insert(row.end(), {static_cast<std::uint8_t>(qBlue(colour)), static_cast<std::uint8_t>(qGreen(colour)),
                                   static_cast<std::uint8_t>(qRed(colour)), 255});
        return row;
    }();
    const auto id = static_cast<xcb_window_t>(window.winId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.pixels(id, 60, 80, 1680, 1160) == expected; }, 5000));
}

}  // namespace

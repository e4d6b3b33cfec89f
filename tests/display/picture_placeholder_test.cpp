// The picture area's notice while no picture comes, read back from the window's pixels: before
// any connection, while a connect waits for its first picture, after the camera went away, and
// in either language.
#include <QBackingStore>
#include <QSignalSpy>

#include "app_fixture.h"
#include "display/full_screen_view.h"
#include "display/picture_placeholder.h"
#include "display/video_label.h"
#include "video/video_stream.h"
#include "camsim_process.h"

namespace {

using namespace std::chrono_literals;
using kavrel::PicturePlaceholder;
using kavrel::testing::AppFixture;
using kavrel::testing::CamsimProcess;
using kavrel::VideoLabel;
using kavrel::testing::wait_until;

const char* const kConnect = "Brak obrazu: połącz się z kamerą";
const char* const kConnecting = "Łączenie z kamerą…";
const char* const kReconnecting = "Kamera nie odpowiada: ponawiam połączenie…";

class PicturePlaceholderView : public AppFixture {
protected:
    // The label's rectangle as the window holds it (the offscreen backing store).
    QImage on_screen() {
        QBackingStore* store = video_label()->window()->backingStore();
        if (!store || store->paintDevice()->devType() != QInternal::Image) return {};
        const QImage& window_pixels = *static_cast<QImage*>(store->paintDevice());
        const QPoint at = video_label()->mapTo(video_label()->window(), QPoint(0, 0));
        return window_pixels.copy(QRect(at, QSize(840, 580))).convertToFormat(QImage::Format_RGB32);
    }
    // True once the window shows the notice with `line` and `reason`, pixel for pixel, and a
    // grab of the label draws the same.
    bool shows(const char* line, const QString& reason, std::chrono::milliseconds timeout = 5s) {
        const QImage expected = kavrel::picture_placeholder_image(QSize(840, 580), {QString::fromUtf8(line), reason});
        const bool seen = wait_until([&] { return on_screen() == expected; }, timeout);
        EXPECT_TRUE(seen) << line << " / " << reason.toStdString() << "; the label holds "
                          << (video_label()->placeholder() ? video_label()->placeholder()->line.toStdString() + " / " +
                                                                 video_label()->placeholder()->reason.toStdString()
                                                           : std::string("no notice"));
        if (seen) {
            EXPECT_EQ(video_label()->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
        }
        return seen;
    }
    // True once the window shows the label's picture and no notice.
    bool shows_the_picture(std::chrono::milliseconds timeout) {
        return wait_until(
            [&] {
                if (video_label()->placeholder() || !video_label()->has_picture()) return false;
                const quint64 number = video_label()->picture_number();
                const QImage shown = on_screen();
                return video_label()->picture_number() == number && shown == video_label()->picture();
            },
            timeout);
    }
    // No box is expected; one that opened would hold the test in its loop.
    kavrel::testing::ModalWatcher boxes;
    void TearDown() override {
        for (const auto& box : boxes.boxes) ADD_FAILURE() << "a box: " << box.text.toStdString();
        AppFixture::TearDown();
    }
    void choose_language(const char* name) {
        widget<QComboBox>("language_dropdown")->setCurrentText(name);
        app->change_language();
        // A language change clears the family: chosen again for the next press.
        choose_family("Camhi");
    }
    void connect_to(const char* address, const char* password) {
        type_into(ip_entry(), address);
        choose_family("Camhi");
        type_into(password_entry(), password);
        press_connect();
    }
};

// The notices themselves are told apart by their pixels; otherwise comparing would prove nothing.
TEST(PicturePlaceholderImage, EachLineAndReasonDrawsDifferently) {
    const QSize size(840, 580);
    const QImage images[] = {
        kavrel::picture_placeholder_image(size, {QString::fromUtf8(kConnect), {}}),
        kavrel::picture_placeholder_image(size, {QString::fromUtf8(kConnecting), {}}),
        kavrel::picture_placeholder_image(size, {QString::fromUtf8(kReconnecting), {}}),
        kavrel::picture_placeholder_image(size, {QString::fromUtf8(kConnecting), QString::fromUtf8("złe hasło lub login")}),
        kavrel::picture_placeholder_image(size, {QString::fromUtf8(kConnecting), "połączenie odrzucone"}),
    };
    for (size_t i = 0; i < std::size(images); ++i) {
        EXPECT_EQ(images[i].size(), size);
        for (size_t j = i + 1; j < std::size(images); ++j) EXPECT_NE(images[i], images[j]) << i << " " << j;
    }
    // A larger view gets the notice at its own size.
    EXPECT_EQ(kavrel::picture_placeholder_image(QSize(1920, 1080), {"x", "y"}).size(), QSize(1920, 1080));
}

TEST_F(PicturePlaceholderView, FirstStartAsksForACameraInTheLanguageChosen) {
    EXPECT_FALSE(video_label()->has_picture());
    shows(kConnect, {});
    choose_language("English");
    shows("No picture: connect to a camera", {});
    choose_language("Polski");
    shows(kConnect, {});
}

// Connecting while the camera's ONVIF answers but its RTSP port is shut: the connecting line
// with the reason, then the picture as soon as the stream is there.
TEST_F(PicturePlaceholderView, ConnectingShowsTheReasonUntilTheFirstPictureComes) {
    CamsimProcess onvif_only(
        {.address = "127.0.24.1", .password = "secret", .size = "640x360", .extra_args = {"--rtsp-port", "5554"}});
    ASSERT_TRUE(onvif_only.start()) << onvif_only.error();
    connect_to("127.0.24.1", "secret");
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    ASSERT_TRUE(video_label()->placeholder());
    EXPECT_EQ(video_label()->placeholder()->line, QString::fromUtf8(kConnecting));
    shows(kConnecting, QString::fromUtf8("połączenie odrzucone"), 15s);
    choose_language("English");
    shows("Connecting to the camera…", "connection refused");
    choose_language("Polski");
    shows(kConnecting, QString::fromUtf8("połączenie odrzucone"));

    onvif_only.stop();
    CamsimProcess camera({.address = "127.0.24.1", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    EXPECT_TRUE(shows_the_picture(20s));
}

TEST_F(PicturePlaceholderView, AWrongPasswordIsSaidUnderTheConnectingLine) {
    // The ONVIF services take the typed password; the RTSP server wants another.
    CamsimProcess camera(
        {.address = "127.0.24.2", .password = "secret", .size = "640x360", .extra_args = {"--onvif", "password=wrong"}});
    ASSERT_TRUE(camera.start()) << camera.error();
    connect_to("127.0.24.2", "wrong");
    shows(kConnecting, QString::fromUtf8("złe hasło lub login"), 15s);
    choose_language("English");
    shows("Connecting to the camera…", "wrong password or login");
    EXPECT_FALSE(video_label()->has_picture());
    // Disconnected with no picture ever shown: the first notice again.
    press_connect();
    shows("No picture: connect to a camera", {});
}

// The first connect stops at the PTZ session (its ONVIF password is another), while the stream
// would play: with no display loop, none of its pictures will show, so the area asks for a
// connect. The next two presses disconnect and connect anew, and the picture comes.
TEST_F(PicturePlaceholderView, AFirstConnectStoppedAtThePtzSessionAsksForAConnect) {
    CamsimProcess camera(
        {.address = "127.0.24.6", .password = "secret", .size = "640x360", .extra_args = {"--onvif", "password=other"}});
    ASSERT_TRUE(camera.start()) << camera.error();
    connect_to("127.0.24.6", "secret");
    EXPECT_EQ(connect_button()->text(), "Połącz");
    EXPECT_FALSE(app->display_loop_started());
    shows(kConnect, {});
    QTest::qWait(2500);
    shows(kConnect, {});
    press_connect();
    shows(kConnect, {});
    camera.stop();
    CamsimProcess same_password({.address = "127.0.24.6", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(same_password.start()) << same_password.error();
    press_connect();
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    EXPECT_TRUE(shows_the_picture(20s));
}

// A later connect that stops at the PTZ session: the display loop of the first one runs on and
// shows the stream's pictures as they come, and the notice stays off them.
TEST_F(PicturePlaceholderView, ALaterConnectStoppedAtThePtzSessionShowsItsPicturesWithoutANotice) {
    CamsimProcess first({.address = "127.0.24.7", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(first.start()) << first.error();
    connect_to("127.0.24.7", "secret");
    ASSERT_TRUE(shows_the_picture(20s));
    press_connect();
    first.stop();
    CamsimProcess second(
        {.address = "127.0.24.7", .password = "secret", .size = "640x360", .extra_args = {"--onvif", "password=other"}});
    ASSERT_TRUE(second.start()) << second.error();
    const quint64 before = video_label()->picture_number();
    press_connect();
    EXPECT_EQ(connect_button()->text(), "Połącz");
    ASSERT_TRUE(wait_until([&] { return video_label()->picture_number() > before + 5; }, 20s));
    // Looked at over more than two of the area's looks a second: never a notice.
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_FALSE(video_label()->placeholder().has_value());
        QTest::qWait(20);
    }
    EXPECT_TRUE(shows_the_picture(5s));
}

// Full screen during a connect's wait: the picture kept from the earlier camera stays covered
// there and the line stays the connecting one, and so on the way back.
TEST_F(PicturePlaceholderView, FullScreenDuringAConnectsWaitKeepsTheConnectingLine) {
    CamsimProcess camera({.address = "127.0.24.8", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    connect_to("127.0.24.8", "secret");
    ASSERT_TRUE(shows_the_picture(20s));
    press_connect();
    camera.stop();
    CamsimProcess onvif_only(
        {.address = "127.0.24.8", .password = "secret", .size = "640x360", .extra_args = {"--rtsp-port", "5554"}});
    ASSERT_TRUE(onvif_only.start()) << onvif_only.error();
    press_connect();
    ASSERT_EQ(connect_button()->text(), "Rozłącz");
    shows(kConnecting, QString::fromUtf8("połączenie odrzucone"), 15s);

    app->enter_full_screen();
    ASSERT_TRUE(app->full_screen_shown());
    const VideoLabel* full = app->full_screen_view()->label();
    ASSERT_TRUE(wait_until([&] { return full->has_picture(); }, 5s));  // the kept one came along
    const auto connecting_there = [&] {
        return full->placeholder() && full->placeholder()->line == QString::fromUtf8(kConnecting);
    };
    EXPECT_TRUE(wait_until(connecting_there, 2s));
    QTest::qWait(2500);
    EXPECT_TRUE(connecting_there());
    app->leave_full_screen();
    shows(kConnecting, QString::fromUtf8("połączenie odrzucone"));
    QTest::qWait(2500);
    shows(kConnecting, QString::fromUtf8("połączenie odrzucone"));
}

struct LossCase {
    const char* what;
    const char* address;
    bool frozen;  // the cable pulled (connections stay, nothing comes), else the camera stopped
};

// The camera goes away: the last picture stays for 2 s, then the reconnecting line with the
// reason; the picture comes back on its own; a disconnect brings the last picture back.
TEST_F(PicturePlaceholderView, AfterTwoSecondsWithoutPicturesTheAreaSaysItReconnects) {
    const LossCase cases[] = {
        {"camera stopped", "127.0.24.3", false},
        {"cable pulled", "127.0.24.4", true},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.what);
        CamsimProcess camera({.address = c.address, .password = "secret", .size = "640x360"});
        ASSERT_TRUE(camera.start()) << camera.error();
        connect_to(c.address, "secret");
        ASSERT_TRUE(shows_the_picture(20s));
        const auto go_away = [&] {
            if (c.frozen) camera.freeze();
            else camera.stop();
        };
        go_away();
        auto last_change = std::chrono::steady_clock::now();
        quint64 last_number = video_label()->picture_number();
        ASSERT_TRUE(wait_until(
            [&] {
                if (video_label()->picture_number() != last_number) {
                    last_number = video_label()->picture_number();
                    last_change = std::chrono::steady_clock::now();
                }
                return video_label()->placeholder().has_value();
            },
            15s));
        EXPECT_GE(std::chrono::steady_clock::now() - last_change, 2s);
        EXPECT_EQ(video_label()->placeholder()->line, QString::fromUtf8(kReconnecting));
        // The reason comes once the reader has failed (a frozen camera takes its read time-out).
        ASSERT_TRUE(wait_until([&] { return !app->stream_problem_text().isEmpty(); }, 20s));
        shows(kReconnecting, app->stream_problem_text());
        choose_language("English");
        shows("The camera does not answer: reconnecting…", app->stream_problem_text());
        choose_language("Polski");

        if (c.frozen) camera.thaw();
        else ASSERT_TRUE(camera.start()) << camera.error();
        EXPECT_TRUE(shows_the_picture(30s));

        // Away again, then disconnected during the notice: the last picture comes back and stays.
        go_away();
        ASSERT_TRUE(wait_until([&] { return video_label()->placeholder().has_value(); }, 15s));
        press_connect();
        EXPECT_EQ(app->video_stream(), nullptr);
        EXPECT_TRUE(shows_the_picture(5s));
        QTest::qWait(2500);
        EXPECT_FALSE(video_label()->placeholder().has_value());
        EXPECT_EQ(on_screen(), video_label()->picture());
        camera.stop();
    }
}

// A connect after a disconnect covers the kept picture with the connecting line until the new
// stream's first picture.
TEST_F(PicturePlaceholderView, ADisconnectKeepsTheLastPictureAndTheNextConnectWaitsVisibly) {
    CamsimProcess camera({.address = "127.0.24.5", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    connect_to("127.0.24.5", "secret");
    ASSERT_TRUE(shows_the_picture(20s));
    press_connect();
    ASSERT_EQ(app->video_stream(), nullptr);
    const QImage kept = video_label()->picture();
    QTest::qWait(2500);
    EXPECT_FALSE(video_label()->placeholder().has_value());
    EXPECT_EQ(on_screen(), kept);

    camera.stop();
    type_into(password_entry(), "wrong");
    ASSERT_TRUE(camera.start()) << camera.error();
    press_connect();
    shows(kConnecting, QString::fromUtf8("złe hasło lub login"), 15s);
    press_connect();
    EXPECT_TRUE(shows_the_picture(5s));
    EXPECT_EQ(video_label()->picture(), kept);
}

}  // namespace

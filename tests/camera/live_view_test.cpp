// The connection panel and the live picture, driven through the window as an operator would.
#include <QBackingStore>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>

#include "app_fixture.h"
#include "video/frame_handoff.h"
#include "video/video_stream.h"
#include "camsim_process.h"
#include "frame_code.h"
#include "http_get.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::AppFixture;
using kavrel::testing::CamsimProcess;
using kavrel::testing::ModalWatcher;
using kavrel::testing::wait_until;

class LiveView : public AppFixture {
protected:
    quint64 picture_key() { return video_label()->picture_number(); }
    bool new_picture_within(std::chrono::milliseconds timeout) {
        const quint64 before = picture_key();
        return wait_until([&] { return picture_key() != 0 && picture_key() != before; }, timeout);
    }
};

struct CheckCase {
    const char* ip;
    const char* family;  // "" leaves the placeholder
    const char* expected_text;
};

TEST_F(LiveView, ChecksTheAddressFirstThenTheFamilyAndChangesNothing) {
    const CheckCase cases[] = {
        {"", "Camhi", "Nieprawidłowy adres IP."},
        {"256.1.1.1", "Camhi", "Nieprawidłowy adres IP."},
        {"1.2.3", "", "Nieprawidłowy adres IP."},  // with no family either, only the address error
        {"1.2.3.4.5", "Camhi", "Nieprawidłowy adres IP."},
        {"127.0.0.1", "", "Proszę wybrać typ kamery z listy rozwijalnej i ponownie spróbować nawiązać połączenie."},
    };
    EXPECT_EQ(app->camera_var(), "Wybierz Kamerę");
    EXPECT_EQ(camera_dropdown()->currentIndex(), -1);
    for (const CheckCase& c : cases) {
        ModalWatcher boxes;
        type_into(ip_entry(), c.ip);
        if (*c.family) choose_family(c.family);
        else camera_dropdown()->setCurrentIndex(-1);
        press_connect();
        ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 2s)) << c.ip;
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Błąd");
        EXPECT_EQ(boxes.boxes[0].text, c.expected_text) << c.ip;
        EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(app->video_stream(), nullptr);
        EXPECT_EQ(connect_button()->text(), "Połącz");
    }
}

TEST_F(LiveView, EnterInAnyEntryRunsConnect) {
    for (QLineEdit* entry : {ip_entry(), login_entry(), password_entry()}) {
        ModalWatcher boxes;
        ip_entry()->clear();
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 2s)) << entry->objectName().toStdString();
        EXPECT_EQ(boxes.boxes[0].text, "Nieprawidłowy adres IP.");
    }
}

TEST_F(LiveView, ConnectShowsTheCameraDisconnectKeepsTheLastPictureAndTheReaderComesBack) {
    CamsimProcess camera({.address = "127.0.0.21", .family = "Camhi", .password = "secret", .size = "640x360"});
    // A small picture keeps the simulated camera light in sanitizer builds; the hand-off still
    // carries 1920x1080 frames, scaled by the reader.
    ASSERT_TRUE(camera.start()) << camera.error();

    type_into(ip_entry(), "127.0.0.21");
    choose_family("Camhi");
    type_into(password_entry(), "secret");
    EXPECT_EQ(password_entry()->echoMode(), QLineEdit::Password);
    press_connect();
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    ASSERT_TRUE(new_picture_within(15s));
    const QImage shown = video_label()->picture();
    EXPECT_EQ(shown.size(), QSize(840, 580));
    const QImage rgb = shown.convertToFormat(QImage::Format_RGB888);
    EXPECT_TRUE(
        camsim::decode_frame_number(rgb.constBits(), 840, 580, static_cast<size_t>(rgb.bytesPerLine()), 3).has_value());

    // What the label draws is its picture, pixel for pixel: in the window's backing store,
    // where it is written directly, and when the label is grabbed on its own.
    QBackingStore* store = video_label()->window()->backingStore();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->paintDevice()->devType(), QInternal::Image);
    const QImage& window_pixels = *static_cast<QImage*>(store->paintDevice());
    const QPoint at = video_label()->mapTo(video_label()->window(), QPoint(0, 0));
    const quint64 painted = picture_key();
    const QImage in_window = window_pixels.copy(QRect(at, QSize(840, 580))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture_key(), painted);  // no newer picture in between
    EXPECT_EQ(in_window, video_label()->picture());
    const QImage grabbed = video_label()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(grabbed, video_label()->picture());
    EXPECT_TRUE(video_label()->testAttribute(Qt::WA_OpaquePaintEvent));

    // The hand-off carries full-size frames for the timelapse.
    std::optional<kavrel::Frame> handed;
    ASSERT_TRUE(wait_until([&] { return (handed = app->frame_queue().take()).has_value(); }, 5s));
    EXPECT_EQ(handed->bgr().cols, 1920);
    EXPECT_EQ(handed->bgr().rows, 1080);
    EXPECT_EQ(handed->bgr().type(), CV_8UC3);

    // Disconnect: the stream ends, the last picture stays.
    press_connect();
    EXPECT_EQ(connect_button()->text(), "Połącz");
    EXPECT_EQ(app->video_stream(), nullptr);
    const quint64 last = picture_key();
    QTest::qWait(300);
    EXPECT_EQ(picture_key(), last);
    EXPECT_TRUE(video_label()->has_picture());

    // Connect again: pictures flow, through the one display loop started at the first connect.
    press_connect();
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    ASSERT_TRUE(new_picture_within(15s));
    EXPECT_EQ(app->display_loop_starts(), 1);

    // The camera goes away and comes back: the picture resumes without a press.
    camera.stop();
    QTest::qWait(1500);
    ASSERT_TRUE(camera.start()) << camera.error();
    EXPECT_TRUE(new_picture_within(25s));
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
}

TEST_F(LiveView, AnAddressTypedWithLeadingZerosReachesTheCameraItNames) {
    // 010 is ten, as the IP check reads it; taken as octal it would be 127.0.26.8, where nothing listens.
    CamsimProcess camera({.address = "127.0.26.10", .family = "Camhi", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    type_into(ip_entry(), "127.0.26.010");
    choose_family("Camhi");
    type_into(password_entry(), "secret");
    press_connect();
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    EXPECT_TRUE(new_picture_within(15s));
    const std::vector<std::string> seen = kavrel::testing::camsim_requests("127.0.26.10", 8080);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "GetProfiles"), seen.end()) << seen.size() << " requests";
    // What the operator typed stays as typed, in the field and in the RTSP address.
    EXPECT_EQ(ip_entry()->text(), "127.0.26.010");
    ASSERT_NE(app->video_stream(), nullptr);
    EXPECT_EQ(app->video_stream()->rtsp_url(), "rtsp://admin:secret@127.0.26.010:554/11");
}

TEST_F(LiveView, WhileConnectedAnInvalidAddressShowsTheErrorAndStaysConnected) {
    CamsimProcess camera({.address = "127.0.0.22", .family = "Videolink", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    type_into(ip_entry(), "127.0.0.22");
    choose_family("Videolink");
    type_into(password_entry(), "secret");
    press_connect();
    ASSERT_TRUE(new_picture_within(15s));

    ModalWatcher boxes;
    ip_entry()->clear();
    press_connect();
    ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 2s));
    EXPECT_EQ(boxes.boxes[0].text, "Nieprawidłowy adres IP.");
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    ASSERT_NE(app->video_stream(), nullptr);
    EXPECT_TRUE(app->video_stream()->is_streaming());
    EXPECT_TRUE(new_picture_within(5s));
}

TEST_F(LiveView, WrongRtspPasswordShowsNoPictureAndNothingBreaks) {
    // The camera's ONVIF services take the typed password; its RTSP server wants another.
    CamsimProcess camera({.address = "127.0.0.23", .family = "Camhi", .password = "secret", .size = "640x360",
                          .extra_args = {"--onvif", "password=typed"}});
    ASSERT_TRUE(camera.start()) << camera.error();
    type_into(ip_entry(), "127.0.0.23");
    choose_family("Camhi");
    type_into(password_entry(), "typed");
    QSignalSpy reasons(app, &kavrel::CameraApp::stream_problem_changed);
    press_connect();
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    EXPECT_TRUE(app->display_loop_started());
    EXPECT_FALSE(new_picture_within(3s));
    EXPECT_FALSE(video_label()->has_picture());
    // The window can tell the operator why: once, however often the reader tries again.
    EXPECT_TRUE(wait_until([&] { return reasons.count() > 0; }, 5s));
    EXPECT_EQ(app->stream_problem_text(), "złe hasło lub login");
    EXPECT_EQ(reasons.count(), 1);
    EXPECT_EQ(reasons.value(0).value(0).toString(), "złe hasło lub login");
    ASSERT_NE(app->video_stream(), nullptr);
    EXPECT_GE(app->video_stream()->stats().reconnects, 1u);
    press_connect();  // disconnects cleanly while the reader keeps retrying
    EXPECT_EQ(connect_button()->text(), "Połącz");
    EXPECT_EQ(app->video_stream(), nullptr);
}

TEST_F(LiveView, RefusedPtzSessionLeavesItHalfConnectedUntilTheNextTwoPresses) {
    CamsimProcess camera({.address = "127.0.0.24", .family = "Videolink", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    type_into(ip_entry(), "127.0.0.24");
    choose_family("Videolink");
    type_into(password_entry(), "wrong");
    press_connect();
    // The stream runs, but the connect stopped at the PTZ session: no display loop, no new text.
    EXPECT_EQ(connect_button()->text(), "Połącz");
    ASSERT_NE(app->video_stream(), nullptr);
    EXPECT_TRUE(app->video_stream()->is_streaming());
    EXPECT_FALSE(app->display_loop_started());
    EXPECT_FALSE(video_label()->has_picture());

    press_connect();  // decided by the running stream: a disconnect
    EXPECT_EQ(app->video_stream(), nullptr);
    EXPECT_EQ(connect_button()->text(), "Połącz");

    type_into(password_entry(), "secret");
    press_connect();  // connects anew
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    EXPECT_TRUE(app->display_loop_started());
    EXPECT_TRUE(new_picture_within(15s));
}

}  // namespace

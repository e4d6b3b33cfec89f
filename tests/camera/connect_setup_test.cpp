// The connect's set-up runs off the UI thread: with a camera that takes the TCP connection and
// never answers, the window stays live, the Connect button is held, and the end state is the
// usual half-connected one. Closing or disconnecting meanwhile abandons the set-up.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <cstdio>

#include "app_fixture.h"
#include "hostile_http_server.h"
#include "loop_stamps.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::AppFixture;
using kavrel::testing::HostileHttpServer;
using kavrel::testing::HostileReply;
using kavrel::testing::LoopStamps;
using kavrel::testing::ModalWatcher;
using kavrel::testing::StdoutCapture;
using kavrel::testing::wait_until;

class ConnectSetup : public AppFixture {
protected:
    // A Camhi camera (ONVIF on 8080) that reads each request and never answers.
    void start_silent_camera(const char* address) {
        silent = std::make_unique<HostileHttpServer>(address, 8080, HostileReply{.mode = HostileReply::Mode::Silent});
        ASSERT_TRUE(silent->start());
        type_into(ip_entry(), address);
        choose_family("Camhi");
        type_into(password_entry(), "secret");
    }
    void click_connect() { QTest::mouseClick(connect_button(), Qt::LeftButton); }
    std::unique_ptr<HostileHttpServer> silent;
};

TEST_F(ConnectSetup, ASilentCameraNeverHoldsTheWindowAndEndsHalfConnected) {
    start_silent_camera("127.0.12.41");
    StdoutCapture console;
    ModalWatcher boxes;
    {
        // The idle loop over as long a time, for comparison: what the machine's load alone does.
        LoopStamps idle;
        QTest::qWait(4000);
        std::printf("[ figure ] longest gap of the idle loop over 4 s: %.1f ms\n", idle.longest_ms());
    }
    {
        // The press and the whole set-up, with nothing else going on: the longest task the UI
        // thread ran meanwhile.
        LoopStamps stamps;
        QTest::qWait(100);
        click_connect();
        ASSERT_TRUE(app->connect_setup_running());
        ASSERT_TRUE(wait_until([&] { return !app->connect_setup_running(); }, 60s));
        QTest::qWait(100);
        // The figure for docs/PERFORMANCE.md; the test only refuses a loop held for whole seconds.
        std::printf("[ figure ] longest UI-thread task during a silent camera's connect: %.1f ms\n",
                    stamps.longest_ms());
        RecordProperty("longest_ui_task_ms", std::to_string(stamps.longest_ms()));
        EXPECT_LT(stamps.longest_ms(), 1000.0);
    }
    // The end state of a set-up that failed: half connected, the failure on the console only.
    EXPECT_TRUE(connect_button()->isEnabled());
    EXPECT_EQ(connect_button()->text(), "Połącz");
    EXPECT_NE(app->video_stream(), nullptr);
    EXPECT_FALSE(app->display_loop_started());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_NE(console.text().find("Wyjątek w akcji connect_and_start_stream"), std::string::npos) << console.text();
    EXPECT_GT(silent->requests(), 0);

    // The next press disconnects (the stream was current), the one after connects anew.
    press_connect();
    EXPECT_EQ(app->video_stream(), nullptr);
    click_connect();
    ASSERT_TRUE(app->connect_setup_running());
    // Held, with its text unchanged; a press or Enter does nothing meanwhile.
    EXPECT_FALSE(connect_button()->isEnabled());
    EXPECT_EQ(connect_button()->text(), "Połącz");
    click_connect();
    QTest::keyClick(ip_entry(), Qt::Key_Return);
    EXPECT_TRUE(app->connect_setup_running());
    EXPECT_NE(app->video_stream(), nullptr);
    // Pages switch while the camera is silent.
    QTest::mouseClick(widget<QPushButton>("ustawienia_button"), Qt::LeftButton);
    EXPECT_TRUE(widget<QWidget>("timelapse_frame")->isVisible());
    QTest::mouseClick(widget<QPushButton>("glowna_button"), Qt::LeftButton);
    EXPECT_TRUE(widget<QWidget>("input_frame")->isVisible());
    EXPECT_TRUE(app->connect_setup_running());
    wait_for_connect_setup();
    EXPECT_EQ(connect_button()->text(), "Połącz");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ConnectSetup, DisconnectDuringTheSetUpAbandonsIt) {
    start_silent_camera("127.0.12.42");
    StdoutCapture console;
    ModalWatcher boxes;
    click_connect();
    ASSERT_TRUE(app->connect_setup_running());
    const QElapsedTimer since_press = [] { QElapsedTimer t; t.start(); return t; }();
    app->disconnect();
    EXPECT_FALSE(app->connect_setup_running());
    EXPECT_TRUE(connect_button()->isEnabled());
    EXPECT_EQ(app->video_stream(), nullptr);
    // Past the set-up's own time-out: nothing of it reaches the window.
    QTest::qWait(5000);
    EXPECT_EQ(connect_button()->text(), "Połącz");
    EXPECT_FALSE(app->display_loop_started());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(console.text().find("Wyjątek w akcji"), std::string::npos) << console.text();
    EXPECT_GT(since_press.elapsed(), 4000);
}

TEST_F(ConnectSetup, ClosingTheWindowDuringTheSetUpEndsAtOnce) {
    start_silent_camera("127.0.12.43");
    StdoutCapture console;
    click_connect();
    ASSERT_TRUE(app->connect_setup_running());
    QTest::qWait(200);
    QElapsedTimer closing;
    closing.start();
    app->shutdown();
    master.reset();
    // The worker's request is cut off rather than waited for (4 s time-out).
    EXPECT_LT(closing.elapsed(), 3000);
    QTest::qWait(300);
    EXPECT_EQ(console.text().find("Wyjątek w akcji"), std::string::npos) << console.text();
}

}  // namespace

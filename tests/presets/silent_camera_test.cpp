// The pad and the preset operations with a camera that has gone silent (it still takes the
// TCP connection, but never answers): the window stays live while they wait, each ends with
// the boxes it always showed, and closing the window meanwhile ends at once with no box.
#include <QElapsedTimer>

#include <cstdio>

#include "hostile_http_server.h"
#include "loop_stamps.h"
#include "preset_camera_fixture.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::HostileHttpServer;
using kavrel::testing::HostileReply;
using kavrel::testing::LoopStamps;
using kavrel::testing::PresetCameraFixture;
using kavrel::testing::StdoutCapture;
using kavrel::testing::wait_until;

class SilentCamera : public PresetCameraFixture {
protected:
    // Connects to a simulated camera, then puts a silent one in its place.
    void connect_then_silence(const std::string& address, const std::string& family) {
        connect_to(address, family, "P1:Gate;P2:Door");
        ASSERT_EQ(app->presets().size(), 2u);
        camera->stop();
        HostileReply never;
        never.mode = HostileReply::Mode::Silent;
        silent = std::make_unique<HostileHttpServer>(address, port, never);
        ASSERT_TRUE(silent->start());
        type_preset("Gate");
    }
    bool idle() { return app->camera_operations_under_way() == 0 && app->ptz_commands_under_way() == 0; }
    // Runs `act`, waits until its work has ended, and gives the longest UI-thread task meanwhile.
    template <typename Act>
    double longest_task_during(Act act) {
        LoopStamps stamps;
        QTest::qWait(50);
        act();
        EXPECT_TRUE(wait_until([&] { return idle(); }, 60s));
        QTest::qWait(50);
        return stamps.longest_ms();
    }
    void figure(const std::string& family, const char* what, double ms) {
        std::printf("[ figure ] %s, %s: longest UI-thread task %.1f ms\n", family.c_str(), what, ms);
        std::fflush(stdout);
        RecordProperty(std::string(what), std::to_string(ms));
        // The figure goes to docs/PERFORMANCE.md; the test refuses only a loop held for a second.
        EXPECT_LT(ms, 1000.0) << family << ", " << what;
    }
    std::unique_ptr<HostileHttpServer> silent;
};

struct SilentCase {
    const char* family;
    const char* address;
};
class SilentCameraPerFamily : public SilentCamera, public testing::WithParamInterface<SilentCase> {};

TEST_P(SilentCameraPerFamily, PadAndPresetOperationsLeaveTheWindowLiveAndShowTheirBoxes) {
    const SilentCase& c = GetParam();
    connect_then_silence(c.address, c.family);
    StdoutCapture console;

    figure(c.family, "pad press and release", longest_task_during([&] {
               QTest::mousePress(widget<QPushButton>("ptz_up_button"), Qt::LeftButton);
               QTest::mouseRelease(widget<QPushButton>("ptz_up_button"), Qt::LeftButton);
           }));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_NE(console.text().find("Błąd PTZ"), std::string::npos) << console.text();

    // The add: its own failure box, then the read's.
    figure(c.family, "add", longest_task_during([&] { QTest::mouseClick(widget<QPushButton>("add_preset_button"), Qt::LeftButton); }));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Wystąpił błąd: ")) << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[1].text.startsWith("Wystąpił błąd podczas pobierania presetów: "))
        << boxes.boxes[1].text.toStdString();

    // The clear fails at its own session: one box, the records kept.
    boxes.boxes.clear();
    figure(c.family, "clear", longest_task_during([&] { QTest::mouseClick(widget<QPushButton>("clear_presets_button"), Qt::LeftButton); }));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Wystąpił błąd: ")) << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(app->presets().size(), 2u);

    // The read alone.
    boxes.boxes.clear();
    figure(c.family, "read", longest_task_during([&] { app->update_presets(); }));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Wystąpił błąd podczas pobierania presetów: "));
}

INSTANTIATE_TEST_SUITE_P(Families, SilentCameraPerFamily,
                         testing::Values(SilentCase{"ICSEE/XMeye", "127.0.13.71"}, SilentCase{"Camhi", "127.0.13.72"},
                                         SilentCase{"Setoong", "127.0.13.73"}),
                         [](const auto& info) {
                             return std::string(info.param.family == std::string("ICSEE/XMeye") ? "ICSEE" : info.param.family);
                         });

// While an add waits for the camera the window goes on: pages switch, and the add and clear
// buttons are held until its read has ended.
TEST_F(SilentCamera, AnAddHoldsItsButtonsAndTheWindowGoesOn) {
    connect_then_silence("127.0.13.74", "Camhi");
    QTest::mouseClick(widget<QPushButton>("add_preset_button"), Qt::LeftButton);
    EXPECT_EQ(app->camera_operations_under_way(), 1);
    EXPECT_FALSE(widget<QPushButton>("add_preset_button")->isEnabled());
    EXPECT_FALSE(widget<QPushButton>("clear_presets_button")->isEnabled());
    EXPECT_TRUE(widget<QPushButton>("goto_preset_button")->isEnabled());
    QTest::mouseClick(widget<QPushButton>("ustawienia_button"), Qt::LeftButton);
    EXPECT_TRUE(widget<QWidget>("timelapse_frame")->isVisible());
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_TRUE(wait_until([&] { return idle(); }, 60s));
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(widget<QPushButton>("add_preset_button")->isEnabled());
    EXPECT_TRUE(widget<QPushButton>("clear_presets_button")->isEnabled());
}

// A disconnect while an add or a clear waits: its answer belongs to a camera that is no longer
// current, so no box, no record and no read follow.
TEST_F(SilentCamera, ADisconnectMeanwhileDropsTheOperationsAnswer) {
    for (const char* button : {"add_preset_button", "clear_presets_button"}) {
        connect_then_silence(button == std::string("add_preset_button") ? "127.0.13.75" : "127.0.13.76",
                             "ICSEE/XMeye");
        const int requests_before = silent->requests();
        QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton);
        press_connect();  // the stream is current: a disconnect
        EXPECT_TRUE(app->presets().empty());
        ASSERT_TRUE(wait_until([&] { return idle(); }, 60s)) << button;
        QTest::qWait(100);
        EXPECT_TRUE(boxes.boxes.empty()) << button << ": " << boxes.boxes[0].text.toStdString();
        EXPECT_TRUE(app->presets().empty()) << button;
        // The operation's own session asked once; no read came after it.
        EXPECT_EQ(silent->requests(), requests_before + 1) << button;
        EXPECT_TRUE(widget<QPushButton>(button)->isEnabled());
        silent.reset();
    }
}

// Closing the window while the camera keeps a pad Stop or a preset operation waiting ends
// the run at once, and no box comes after it.
TEST_F(SilentCamera, ClosingTheWindowMeanwhileEndsAtOnceWithNoBox) {
    const char* cases[] = {"ptz_up_button", "add_preset_button", "clear_presets_button", "read"};
    const char* addresses[] = {"127.0.13.77", "127.0.13.78", "127.0.13.79", "127.0.13.80"};
    for (int i = 0; i < 4; ++i) {
        if (!master) SetUp();
        StdoutCapture console;
        connect_then_silence(addresses[i], "Camhi");
        const std::string what = cases[i];
        if (what == "ptz_up_button") {
            QTest::mousePress(widget<QPushButton>("ptz_up_button"), Qt::LeftButton);
            QTest::mouseRelease(widget<QPushButton>("ptz_up_button"), Qt::LeftButton);
        } else if (what == "read") {
            app->update_presets();
        } else {
            QTest::mouseClick(widget<QPushButton>(cases[i]), Qt::LeftButton);
        }
        QTest::qWait(200);
        EXPECT_FALSE(idle()) << what;
        QElapsedTimer closing;
        closing.start();
        app->shutdown();
        master.reset();
        EXPECT_LT(closing.elapsed(), 2500) << what;
        // Past the requests' own time-out: nothing of them is shown.
        kavrel::testing::ModalWatcher after;
        QTest::qWait(4500);
        EXPECT_TRUE(boxes.boxes.empty()) << what;
        EXPECT_TRUE(after.boxes.empty()) << what;
        EXPECT_EQ(console.text().find("Błąd PTZ"), std::string::npos) << what << ": " << console.text();
        silent.reset();
        camera.reset();
    }
}

// A disconnect while the picture's reader waits inside a silent camera's RTSP answer: the
// reader is told to stop and the window does not wait for the camera.
TEST_F(SilentCamera, ADisconnectFromASilentCameraLeavesTheWindowLive) {
    connect_then_silence("127.0.13.81", "Camhi");
    HostileReply never;
    never.mode = HostileReply::Mode::Silent;
    HostileHttpServer rtsp("127.0.13.81", 554, never);
    ASSERT_TRUE(rtsp.start());
    // The reader reconnects within a second and then waits for the camera's first answer.
    ASSERT_TRUE(wait_until([&] { return rtsp.requests() > 0; }, 10s));
    QTest::qWait(200);
    LoopStamps stamps;
    QTest::qWait(50);
    press_connect();
    QTest::qWait(50);
    EXPECT_EQ(app->video_stream(), nullptr);
    figure("Camhi", "disconnect", stamps.longest_ms());
}

}  // namespace

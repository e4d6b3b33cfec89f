// The keyboard as a PTZ pad, on the wire: what the keys send to the simulated camera while the
// picture or the pad has focus, and that the entries keep their keys.
#include <QApplication>
#include <QKeyEvent>
#include <QSlider>

#include <algorithm>

#include "app_fixture.h"
#include "camsim_process.h"
#include "http_get.h"
#include "ptz/ptz_keys.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::AppFixture;
using kavrel::testing::camsim_requests;
using kavrel::testing::CamsimProcess;
using kavrel::testing::clear_camsim_requests;
using kavrel::testing::wait_until;
using Lines = std::vector<std::string>;

const std::string kStop = "Stop profile=Profile_1 pantilt=true zoom=true";

class PtzKeysTest : public AppFixture {
protected:
    void connect_camhi(const char* address) {
        camera = std::make_unique<CamsimProcess>(
            kavrel::testing::CamsimOptions{.address = address, .family = "Camhi", .password = "secret", .size = "320x180"});
        ASSERT_TRUE(camera->start()) << camera->error();
        this->address = address;
        type_into(ip_entry(), address);
        choose_family("Camhi");
        type_into(password_entry(), "secret");
        press_connect();
        ASSERT_EQ(connect_button()->text(), "Rozłącz");
        // Focus goes where the test clicks, as in an active window.
        master->activateWindow();
        QApplication::setActiveWindow(master.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(master.get()));
    }
    Lines requests() { return camsim_requests(address, 8080); }
    void clear() { clear_camsim_requests(address, 8080); }
    // A key event as the window system delivers it, with or without the auto-repeat flag.
    static void key(QWidget* to, QEvent::Type type, int k, bool repeat = false,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(type, k, modifiers, QString(), repeat);
        QApplication::sendEvent(to, &event);
    }
    // Waits for the held-back Stop to go out, then returns what was sent.
    Lines settle() {
        wait_until([&] { return app->ptz_keys()->keys_held() == 0; }, 5s);
        wait_until([&] { return app->ptz_commands_under_way() == 0; }, 5s);
        return requests();
    }
    QWidget* picture() { return widget<QWidget>("video_label"); }
    QWidget* pad() { return widget<QWidget>("ptz_control_frame"); }

    std::unique_ptr<CamsimProcess> camera;
    std::string address;
};

TEST_F(PtzKeysTest, EachKeyActsAsItsPadButtonAtTheSlidersSpeed) {
    connect_camhi("127.0.12.51");
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* move;
    };
    const Case cases[] = {
        {Qt::Key_Up, Qt::NoModifier, "x=0 y=0.5 zoom=0"},
        {Qt::Key_Down, Qt::NoModifier, "x=0 y=-0.5 zoom=0"},
        {Qt::Key_Left, Qt::NoModifier, "x=-0.5 y=0 zoom=0"},
        {Qt::Key_Right, Qt::NoModifier, "x=0.5 y=0 zoom=0"},
        {Qt::Key_Plus, Qt::NoModifier, "x=0 y=0 zoom=0.5"},
        {Qt::Key_Minus, Qt::NoModifier, "x=0 y=0 zoom=-0.5"},
        {Qt::Key_Plus, Qt::KeypadModifier, "x=0 y=0 zoom=0.5"},
        {Qt::Key_Minus, Qt::KeypadModifier, "x=0 y=0 zoom=-0.5"},
    };
    for (QWidget* target : {picture(), pad()}) {
        QTest::mouseClick(target, Qt::LeftButton);
        ASSERT_TRUE(target->hasFocus()) << target->objectName().toStdString();
        for (const Case& c : cases) {
            clear();
            key(target, QEvent::KeyPress, c.key, false, c.modifiers);
            key(target, QEvent::KeyRelease, c.key, false, c.modifiers);
            EXPECT_EQ(settle(), (Lines{std::string("ContinuousMove profile=Profile_1 ") + c.move, kStop}))
                << target->objectName().toStdString() << " " << c.move;
        }
    }
    // The slider's value at the press.
    widget<QSlider>("ptz_speed_slider")->setValue(80);
    clear();
    key(picture(), QEvent::KeyPress, Qt::Key_Up);
    key(picture(), QEvent::KeyRelease, Qt::Key_Up);
    EXPECT_EQ(settle(), (Lines{"ContinuousMove profile=Profile_1 x=0 y=0.8 zoom=0", kStop}));
}

TEST_F(PtzKeysTest, RepeatsGiveOneMoveAndOneStopEvenAsUnflaggedReleaseAndPress) {
    connect_camhi("127.0.12.52");
    QTest::mouseClick(picture(), Qt::LeftButton);
    clear();
    key(picture(), QEvent::KeyPress, Qt::Key_Left);
    for (int i = 0; i < 5; ++i) {
        // Auto-repeat as Qt flags it...
        key(picture(), QEvent::KeyRelease, Qt::Key_Left, true);
        key(picture(), QEvent::KeyPress, Qt::Key_Left, true);
        // ... and as a loaded window system may deliver it: a plain release and press.
        key(picture(), QEvent::KeyRelease, Qt::Key_Left);
        QTest::qWait(5);
        key(picture(), QEvent::KeyPress, Qt::Key_Left);
        QTest::qWait(20);
    }
    wait_until([&] { return app->ptz_commands_under_way() == 0; }, 5s);
    EXPECT_EQ(requests(), (Lines{"ContinuousMove profile=Profile_1 x=-0.5 y=0 zoom=0"}));
    key(picture(), QEvent::KeyRelease, Qt::Key_Left);
    EXPECT_EQ(settle(), (Lines{"ContinuousMove profile=Profile_1 x=-0.5 y=0 zoom=0", kStop}));
}

TEST_F(PtzKeysTest, LosingFocusStopsAndSpaceStops) {
    connect_camhi("127.0.12.53");
    QTest::mouseClick(pad(), Qt::LeftButton);
    clear();
    key(pad(), QEvent::KeyPress, Qt::Key_Down);
    ip_entry()->setFocus();  // a click elsewhere while the key is still down
    EXPECT_EQ(settle(), (Lines{"ContinuousMove profile=Profile_1 x=0 y=-0.5 zoom=0", kStop}));
    // Its release, now in the entry, sends nothing more.
    key(ip_entry(), QEvent::KeyRelease, Qt::Key_Down);
    QTest::qWait(150);
    EXPECT_EQ(requests().size(), 2u);

    pad()->setFocus();
    clear();
    key(pad(), QEvent::KeyPress, Qt::Key_Right);
    key(pad(), QEvent::KeyPress, Qt::Key_Space);
    key(pad(), QEvent::KeyRelease, Qt::Key_Space);
    key(pad(), QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_EQ(settle(), (Lines{"ContinuousMove profile=Profile_1 x=0.5 y=0 zoom=0", kStop}));
}

TEST_F(PtzKeysTest, TypingInTheEntriesIsUnaffected) {
    connect_camhi("127.0.12.54");
    clear();
    login_entry()->setFocus();
    login_entry()->clear();
    QTest::keyClicks(login_entry(), "a+b-c d");
    QTest::keyClick(login_entry(), Qt::Key_Left);
    QTest::keyClick(login_entry(), Qt::Key_Left);
    QTest::keyClicks(login_entry(), "X");
    QTest::keyClick(login_entry(), Qt::Key_Up);
    QTest::qWait(150);
    EXPECT_EQ(login_entry()->text(), "a+b-cX d");
    EXPECT_TRUE(requests().empty());
}

}  // namespace

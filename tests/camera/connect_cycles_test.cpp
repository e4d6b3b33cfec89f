// Connecting and disconnecting many times, as an operator does over days: every cycle's
// reader thread, capture and sockets go with its disconnect.
#include <QSignalSpy>

#include <filesystem>

#include "app_fixture.h"
#include "video/video_stream.h"
#include "camsim_process.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::AppFixture;
using kavrel::testing::CamsimProcess;
using kavrel::testing::wait_until;

std::size_t entries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

class ConnectCycles : public AppFixture {};

TEST_F(ConnectCycles, TwoHundredCyclesLeaveNoThreadOrSocketBehind) {
    CamsimProcess camera({.address = "127.0.0.90", .family = "Camhi", .password = "secret", .size = "320x180"});
    ASSERT_TRUE(camera.start()) << camera.error();
    type_into(ip_entry(), "127.0.0.90");
    choose_family("Camhi");
    type_into(password_entry(), "secret");
    QSignalSpy shown(app, &kavrel::CameraApp::picture_shown);

    auto cycle = [&](bool wait_for_picture) {
        press_connect();
        ASSERT_NE(app->video_stream(), nullptr);
        if (wait_for_picture) {
            const int before = shown.count();
            ASSERT_TRUE(wait_until([&] { return shown.count() > before; }, 15s)) << "no picture";
        } else {
            QTest::qWait(5);
        }
        press_connect();
        ASSERT_EQ(app->video_stream(), nullptr);
        ASSERT_EQ(connect_button()->text(), "Połącz");
    };
    // The libraries start their own helpers once; count after they have.
    for (int i = 0; i < 5; ++i) cycle(true);
    QTest::qWait(300);
    const std::size_t threads_before = entries("/proc/self/task");
    const std::size_t fds_before = entries("/proc/self/fd");

    for (int i = 0; i < 200; ++i) {
        cycle(i % 20 == 0);  // a picture now and then: the whole road, not only the opening
        if (HasFatalFailure()) return;
    }
    QTest::qWait(300);
    // GLib's pools may keep an idle thread or two: a leak per cycle would be 200.
    EXPECT_LE(entries("/proc/self/task"), threads_before + 3);
    EXPECT_LE(entries("/proc/self/fd"), fds_before + 3);
}

}  // namespace

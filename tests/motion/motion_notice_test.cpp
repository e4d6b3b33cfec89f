// The desktop notification of an event, received by a real notification server
// (notification-daemon on an X server and a D-Bus session bus of the test's own), and none
// when the setting is off; and the events list read from the folder after a restart.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTreeWidget>

#include "motion/events_window.h"
#include "motion_fixture.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::MotionFixture;
using kavrel::testing::wait_until;

// A session bus and a notification server on it.
class NotificationServer {
public:
    bool start(const QString& dir, const std::string& display) {
        address_ = "unix:path=" + dir + "/bus";
        bus_.start("dbus-daemon", {"--session", "--nofork", "--address=" + address_, "--print-address=1"});
        if (!bus_.waitForStarted(10000) || !wait_until([&] { return bus_.canReadLine(); }, 10s)) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        env.insert("DISPLAY", QString::fromStdString(display));
        server_.setProcessEnvironment(env);
        server_.start("/usr/lib/notification-daemon/notification-daemon", {});
        if (!server_.waitForStarted(10000)) return false;
        QDBusConnection probe = QDBusConnection::connectToBus(address_, "probe");
        return wait_until(
            [&] { return probe.interface()->isServiceRegistered("org.freedesktop.Notifications").value(); }, 20s);
    }
    ~NotificationServer() {
        for (QProcess* p : {&server_, &bus_}) {
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(5000);
        }
    }
    const QString& address() const { return address_; }

private:
    QString address_;
    QProcess bus_, server_;
};

class MotionNotice : public MotionFixture {};

TEST_F(MotionNotice, AnEventIsNotifiedOnTheDesktopUnlessTurnedOff) {
    XvfbServer x;
    ASSERT_TRUE(x.start()) << x.error();
    NotificationServer server;
    ASSERT_TRUE(server.start(config.path(), x.display()));
    // Our session bus from now on (the window connects to it at its first notice).
    qputenv("DBUS_SESSION_BUS_ADDRESS", server.address().toUtf8());

    start_camera("127.0.33.5");
    connect_window();
    set_options({{"motion_pre_roll_spin", 1}, {"motion_post_roll_spin", 1}},
                {{"motion_notify_check", true}, {"motion_clip_check", false}}, folder.path());
    click_menu("motion_enabled_action");
    ASSERT_TRUE(judge_more(100));
    QSignalSpy ended(&motion(), &kavrel::MotionWatch::event_ended);
    set_scene("scene.intruder=0,1,0,0,1,1\n");
    ASSERT_TRUE(wait_until([&] { return motion().notices_answered() == 1; }, 30s));
    EXPECT_EQ(motion().notices_sent(), 1);

    // Off: the next event is not notified.
    set_options({}, {{"motion_notify_check", false}}, folder.path());
    ASSERT_TRUE(wait_until([&] { return ended.count() == 1; }, 30s));
    const int before = motion().events_started();
    set_scene("scene.intruder=0,1,0,0,1,1\n");
    ASSERT_TRUE(wait_until([&] { return motion().events_started() == before + 1; }, 30s));
    ASSERT_TRUE(judge_more(10));
    EXPECT_EQ(motion().notices_sent(), 1);
}

TEST_F(MotionNotice, TheEventsListReadsTheFolderAfterARestart) {
    // Events of an earlier run: two with photo and clip, one photo only, and other files.
    QDir dir(folder.path());
    auto write = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    write("ruch_20270104_220000.jpg");
    write("ruch_20270104_220000.mkv");
    write("ruch_20270104_221500.jpg");
    write("ruch_20270103_080000.jpg");
    write("ruch_20270103_080000.mkv");
    write("timelapse.mp4");
    write("20270104_221500.jpg");
    set_options({}, {}, folder.path());
    QString opened;
    click_menu("motion_events_action");
    auto* window = master->findChild<kavrel::motion::EventsWindow*>("motion_events_window");
    ASSERT_NE(window, nullptr);
    window->set_opener([&](const QString& path) { opened = path; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* list = window->findChild<QTreeWidget*>("motion_events_list");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "2027-01-04 22:15:00");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "2027-01-04 22:00:00");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "2027-01-03 08:00:00");
    // A double-click opens the clip where there is one.
    const QRect row = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(opened, dir.filePath("ruch_20270104_220000.mkv"));
    // "Usuń" removes the chosen event's files and nothing else.
    list->clearSelection();
    list->topLevelItem(1)->setSelected(true);
    QTest::mouseClick(window->findChild<QPushButton*>("motion_delete_button"), Qt::LeftButton);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_FALSE(dir.exists("ruch_20270104_220000.jpg"));
    EXPECT_FALSE(dir.exists("ruch_20270104_220000.mkv"));
    EXPECT_TRUE(dir.exists("ruch_20270104_221500.jpg"));
    EXPECT_TRUE(dir.exists("timelapse.mp4"));
    EXPECT_TRUE(dir.exists("20270104_221500.jpg"));
}

}  // namespace

// A window connected to the simulated camera, with motion detection set through its own menu
// and dialog, in a settings file of the test's own (each test is a process of its own).
#pragma once

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "camsim_process.h"
#include "http_get.h"
#include "motion/clip_recorder.h"
#include "motion/motion_watch.h"

namespace kavrel::testing {

using namespace std::chrono_literals;

// Runs a tool, up to a minute; its standard output.
inline QString run_tool(const QString& program, const QStringList& args, int* exit_code = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) p.kill();
    if (exit_code) *exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

class MotionFixture : public AppFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid() && folder.isValid());
        // The suite's settings (no remembered cameras, loopback only), copied into our own place.
        const QString base = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Kavrel/Kavrel-PTZ.conf";
        QDir(config.path()).mkpath("Kavrel");
        QFile::copy(base, config.path() + "/Kavrel/Kavrel-PTZ.conf");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        AppFixture::SetUp();
    }

    MotionWatch& motion() { return *app->motion(); }

    // The camera: 640x360 at 25 fps, a key frame every second, a send log.
    void start_camera(const std::string& address, std::vector<std::string> scene = {},
                      std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--keyint", "25", "--send-log", send_log()};
        args.insert(args.end(), more.begin(), more.end());
        for (const std::string& s : scene) args.insert(args.end(), {"--scene", s});
        camera = std::make_unique<CamsimProcess>(
            CamsimOptions{.address = address, .family = "Camhi", .password = "secret", .size = "640x360", .extra_args = args});
        ASSERT_TRUE(camera->start()) << camera->error();
        this->address = address;
    }
    void connect_window() {
        type_into(ip_entry(), QString::fromStdString(address));
        choose_family("Camhi");
        type_into(login_entry(), "admin");
        type_into(password_entry(), "secret");
        press_connect();
        ASSERT_EQ(connect_button()->text(), "Rozłącz");
        ASSERT_TRUE(wait_until([&] { return video_label()->has_picture(); }, 30s));
    }
    // Changes what happens in front of the camera now ("scene.KEY=value" lines).
    void set_scene(const std::string& lines) {
        ASSERT_TRUE(http_send("POST", "http://" + address + ":8080/camsim/config", lines)) << lines;
    }

    // The picture's menu, opened by a right click, and one of its entries clicked.
    void open_menu() {
        // A right click as the window system reports it: the press, then the context-menu event.
        QTest::mousePress(video_label(), Qt::RightButton, {}, QPoint(100, 100));
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), video_label()->mapToGlobal(QPoint(100, 100)));
        QApplication::sendEvent(video_label(), &event);
        QTest::mouseRelease(video_label(), Qt::RightButton, {}, QPoint(100, 100));
        ASSERT_TRUE(wait_until([&] { return motion().menu()->isVisible(); }, 30s));
    }
    void click_menu(const char* action_name) {
        open_menu();
        QMenu* menu = motion().menu();
        QAction* action = menu->findChild<QAction*>(action_name);
        ASSERT_NE(action, nullptr) << action_name;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        ASSERT_TRUE(wait_until([&] { return !menu->isVisible(); }, 30s));
    }
    // The settings dialog, filled in as an operator would, then OK.
    void set_options(const std::map<std::string, int>& numbers, const std::map<std::string, bool>& checks,
                     const QString& folder_text) {
        click_menu("motion_settings_action");
        QDialog* dialog = nullptr;
        ASSERT_TRUE(wait_until([&] { return (dialog = master->findChild<QDialog*>("motion_settings_dialog")); }, 30s));
        for (const auto& [name, value] : numbers) {
            auto* spin = dialog->findChild<QSpinBox*>(name.c_str());
            ASSERT_NE(spin, nullptr) << name;
            spin->selectAll();
            QTest::keyClicks(spin, QString::number(value));
        }
        for (const auto& [name, on] : checks) {
            auto* box = dialog->findChild<QCheckBox*>(name.c_str());
            ASSERT_NE(box, nullptr) << name;
            if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
            ASSERT_EQ(box->isChecked(), on) << name;
        }
        auto* entry = dialog->findChild<QLineEdit*>("motion_folder_entry");
        entry->clear();
        QTest::keyClicks(entry, folder_text);
        auto* buttons = dialog->findChild<QDialogButtonBox*>("motion_settings_buttons");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        ASSERT_TRUE(wait_until([&] { return !master->findChild<QDialog*>("motion_settings_dialog"); }, 30s));
    }
    // Waits until the detector has judged `count` more pictures.
    bool judge_more(std::uint64_t count, std::chrono::milliseconds limit = 60s) {
        const std::uint64_t until = motion().frames_judged() + count;
        return wait_until([&] { return motion().frames_judged() >= until; }, limit);
    }

    QStringList files(const QString& pattern) { return QDir(folder.path()).entryList({pattern}, QDir::Files, QDir::Name); }
    std::string send_log() const { return (config.path() + "/send.log").toStdString(); }

    // The zone editor on show, if any.
    static QWidget* zone_editor() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "motion_zone_editor" && w->isVisible()) return w;
        return nullptr;
    }

    QTemporaryDir config;
    QTemporaryDir folder;
    std::unique_ptr<CamsimProcess> camera;
    std::string address;
};

}  // namespace kavrel::testing

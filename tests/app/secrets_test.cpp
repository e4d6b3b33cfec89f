// Every feature run once (live view, PTZ, presets, tour, camera search, Test FTP, timelapse with
// upload, recording, movie) with passwords of its own (camera, FTP server, camera search), then
// the console, the part of "app.log" written meanwhile, every file the run wrote and the
// arguments of every process the program started (read from /proc while they ran, as any local
// user can) are searched for them, in the forms they travel in: none may be found.
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <fstream>
#include <sstream>

#include "../media/media_test_support.h"
#include "camsim_process.h"
#include "child_arguments.h"
#include "common/settings.h"
#include "discovery/probe.h"
#include "ftp_server_process.h"
#include "input_dialog_answerer.h"
#include "media/recorder.h"
#include "timelapse_fixture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::CamsimOptions;
using kavrel::testing::CamsimProcess;
using kavrel::testing::ChildArgumentsWatch;
using kavrel::testing::FtpServerOptions;
using kavrel::testing::FtpServerProcess;
using kavrel::testing::InputDialogAnswerer;
using kavrel::testing::SeenBox;
using kavrel::testing::wait_until;
namespace settings = kavrel::settings;

const char* kCameraAddress = "127.0.15.20";
const char* kFtpAddress = "127.0.15.21";
const QString kCameraPassword = "Cam-Sekret-7781";
const QString kFtpPassword = "Ftp-Sekret-4419";
const QString kDiscoveryPassword = "Disc-Sekret-9023";

// The forms a password can leak in: as typed, percent-encoded (URLs), and inside a Basic
// sign-in header.
std::vector<std::string> forms_of(const QString& password, const QString& user) {
    const QByteArray plain = password.toUtf8();
    return {plain.toStdString(), QUrl::toPercentEncoding(password).toStdString(),
            (user.toUtf8() + ":" + plain).toBase64().toStdString()};
}

std::string file_size_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? std::to_string(static_cast<long long>(in.tellg())) : "0";
}

std::string read_from(const std::string& path, long long offset) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(offset);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class Secrets : public kavrel::testing::TimelapseFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        settings::set_value(settings::kUpdateUrl, "");
        settings::set_value(settings::kDiscoverySubnet, "127.0.15.");
        settings::set_value(settings::kDiscoveryPassword, kDiscoveryPassword);
        log_offset = std::stoll(file_size_of("app.log"));
        TimelapseFixture::SetUp();
        app->set_ftp_timeouts(3000ms, 3000ms);
    }
    void click(const char* name) { press(widget<QPushButton>(name)); }
    void type_preset(const QString& name) {
        auto* combo = widget<QComboBox>("preset_dropdown");
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), name);
    }

    QTemporaryDir config;
    long long log_offset = 0;
};

TEST_F(Secrets, NoPasswordReachesTheConsoleTheLogOrAnyFileWritten) {
    CamsimProcess camera(CamsimOptions{.address = kCameraAddress, .family = "Camhi",
                                       .password = kCameraPassword.toStdString(), .size = "320x180",
                                       .extra_args = {"--onvif", "presets=P1:A;P2:B"}});
    ASSERT_TRUE(camera.start()) << camera.error();
    const QString server_root = folder.path() + "/serwer";
    ASSERT_TRUE(QDir().mkpath(server_root + "/kamera1"));
    FtpServerProcess ftp(FtpServerOptions{.address = kFtpAddress, .root = server_root.toStdString(),
                                          .user = "kamera", .password = kFtpPassword.toStdString()});
    ASSERT_TRUE(ftp.start()) << ftp.error();
    // Photos for the movie, made before the watch begins (their ffmpeg is the test's own).
    QTemporaryDir movie_folder;
    kavrel::testing::make_photos(movie_folder.path(), 100, "640x360");
    // From here on every new child process is one the program started.
    ChildArgumentsWatch children;

    // Connect: live view, PTZ session, preset read.
    type_into(ip_entry(), kCameraAddress);
    choose_family("Camhi");
    type_into(login_entry(), "admin");
    type_into(password_entry(), kCameraPassword);
    press_connect();
    ASSERT_EQ(connect_button()->text(), "Rozłącz");
    ASSERT_TRUE(wait_until([&] { return app->display_stats().frames_shown > 0; }, 30s));
    ASSERT_EQ(app->presets().size(), 2u);

    // A pad press.
    QTest::mousePress(widget<QPushButton>("ptz_up_button"), Qt::LeftButton);
    QTest::qWait(200);
    QTest::mouseRelease(widget<QPushButton>("ptz_up_button"), Qt::LeftButton);

    // A tour step or two.
    {
        InputDialogAnswerer answer({1, 1});
        type_preset("A");
        click("add_to_rotation_button");
        type_preset("B");
        click("add_to_rotation_button");
        ASSERT_EQ(answer.dialogs.size(), 2u);
    }
    click("start_rotation_button");
    ASSERT_TRUE(wait_until([&] { return app->rotation_counter() >= 2; }, 30s));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_until([&] { return !app->tour_thread_alive(); }, 30s));

    // The camera search over the loopback /24, with the search password.
    // Counted by probes started, not running: a sweep of refusing hosts can be over
    // between two looks.
    const long probes_before = kavrel::discovery::started_probes();
    click("scan_button");
    ASSERT_TRUE(wait_until([&] { return kavrel::discovery::started_probes() >= probes_before + 254; }, 10s));
    ASSERT_TRUE(wait_until([] { return kavrel::discovery::running_probes() == 0; }, 60s));

    // Test FTP, then a timelapse saved and sent to the server.
    widget<QLineEdit>("ftp_address_entry")->setText(kFtpAddress);
    widget<QLineEdit>("ftp_port_entry")->setText(QString::number(ftp.port()));
    widget<QLineEdit>("ftp_login_entry")->setText("kamera");
    widget<QLineEdit>("ftp_password_entry")->setText(kFtpPassword);
    widget<QLineEdit>("ftp_path_entry")->setText("kamera1");
    const std::size_t boxes_before = boxes.boxes.size();
    click("test_ftp_button");
    ASSERT_TRUE(wait_until([&] { return boxes.boxes.size() > boxes_before; }, 15s));
    EXPECT_EQ(boxes.boxes.back().icon, QMessageBox::Information) << boxes.boxes.back().text.toStdString();

    set_up_all_day("1");
    choose_option("disk_ftp_radio");
    press(start_button());
    const auto sent = [&] { return QDir(server_root + "/kamera1").entryList({"*.jpg"}, QDir::Files).size(); };
    ASSERT_TRUE(wait_until([&] { return sent() >= 2; }, 60s));
    press(stop_button());
    ASSERT_TRUE(wait_until([&] { return app->capture_loops_alive() == 0; }, 15s));
    EXPECT_FALSE(photos().isEmpty());

    // A recording, started and stopped (its last segment converted).
    widget<QLineEdit>("segment_duration_entry")->setText("1");
    press(widget<QPushButton>("start_recording_button"));
    ASSERT_TRUE(app->recorder().recording()) << console.text();
    // Read once for certain, beside the watch.
    // Started means exec has begun; the new image's arguments show a moment later.
    const auto recording_pid = static_cast<pid_t>(app->recorder().record_process()->processId());
    std::string recording_arguments;
    wait_until([&] { return !(recording_arguments = kavrel::testing::command_line_of(recording_pid)).empty(); }, 5s);
    EXPECT_NE(recording_arguments.find("segment"), std::string::npos) << recording_arguments;
    const auto segments = [&] { return QDir(photos_dir).entryList({"live_recording_*.mkv"}, QDir::Files).size(); };
    ASSERT_TRUE(wait_until([&] { return segments() >= 2; }, 60s)) << console.text();
    press(widget<QPushButton>("stop_recording_button"));
    ASSERT_TRUE(wait_until([&] { return !app->recorder().recording() && !app->recorder().stopping(); }, 30s));
    EXPECT_FALSE(QDir(photos_dir).entryList({"live_recording_*.mp4"}, QDir::Files).isEmpty());

    // A movie (no password of its own, but its process is looked at all the same).
    app->make_movie_thread(movie_folder.path(), 25);
    const auto asked_to_play = [&] {
        for (const SeenBox& box : boxes.boxes)
            if (box.title == "Odtwarzanie") return true;
        return false;
    };
    ASSERT_TRUE(wait_until(asked_to_play, 120s)) << console.text();
    EXPECT_EQ(app->movie_runs_under_way(), 0);

    press_connect();  // disconnect
    app->shutdown();
    master.reset();
    children.stop();

    struct Secret {
        QString name;
        std::vector<std::string> forms;
    };
    const std::vector<Secret> secrets = {{"camera", forms_of(kCameraPassword, "admin")},
                                         {"FTP", forms_of(kFtpPassword, "kamera")},
                                         {"discovery", forms_of(kDiscoveryPassword, "admin")}};
    const auto expect_clean = [&](const std::string& where, const std::string& text, bool settings_file) {
        for (const Secret& secret : secrets) {
            // The search password lives in the settings by design; nothing else may go there.
            if (settings_file && secret.name == "discovery") continue;
            for (const std::string& form : secret.forms)
                EXPECT_EQ(text.find(form), std::string::npos)
                    << "the " << secret.name.toStdString() << " password (" << form << ") in " << where;
        }
    };

    const std::string printed = console.text();
    EXPECT_NE(printed.find("Zapisywanie klatki"), std::string::npos);  // the console was captured
    expect_clean("the console", printed, false);
    const std::string log = read_from("app.log", log_offset);
    EXPECT_FALSE(log.empty());
    expect_clean("app.log", log, false);
    for (const auto& [root, settings_folder] :
         {std::pair{folder.path(), false}, std::pair{config.path(), true}}) {
        int files = 0;
        bool search_password_seen = false;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const std::string text = file.readAll().toStdString();
            expect_clean(path.toStdString(), text, settings_folder);
            search_password_seen |= text.find(kDiscoveryPassword.toStdString()) != std::string::npos;
            ++files;
        }
        EXPECT_GT(files, 0) << root.toStdString();
        // The search reads what it should: the settings file holds the search password.
        EXPECT_EQ(search_password_seen, settings_folder) << root.toStdString();
    }
    // The watch saw the recording and the movie at work, and no argument of any process held a password.
    const std::vector<std::string> command_lines = children.command_lines();
    EXPECT_TRUE(children.saw({"ffmpeg", "-f segment"})) << command_lines.size() << " command lines";
    EXPECT_TRUE(children.saw({"ffmpeg", "libx264", "list.txt"})) << command_lines.size() << " command lines";
    expect_clean("the arguments of the recording", recording_arguments, false);
    for (const std::string& line : command_lines) expect_clean("the arguments of a child: " + line, line, false);
    for (const SeenBox& box : boxes.boxes)
        for (const Secret& secret : secrets)
            for (const std::string& form : secret.forms)
                EXPECT_FALSE(box.text.toStdString().find(form) != std::string::npos) << box.text.toStdString();
}

}  // namespace

// Motion detection against the simulated camera, driven through the picture's menu and the
// settings dialog: an intruder in an armed zone makes one event with its photo and its clip
// (read back with ffprobe and the camera's burnt-in frame numbers: a key frame first, the
// pre-roll before the intruder, the post-roll after it, no frame missing); the camera at rest,
// a lighting jump, our own pad move and an intruder outside the zones make none; closing the
// window during a clip leaves it playable; zones and settings survive a restart.
#include <QRegularExpression>
#include <QSettings>

#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "display/full_screen_view.h"
#include "frame_code.h"
#include "motion_fixture.h"
#include "ftp_server_process.h"
#include "input_dialog_answerer.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::MotionFixture;
using kavrel::testing::run_tool;
using kavrel::testing::wait_until;

struct Sent {
    std::uint32_t frame;
    bool intruder;
    long long ns;  // CLOCK_MONOTONIC, the steady clock
};

std::vector<Sent> read_send_log(const std::string& path) {
    std::vector<Sent> sent;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Sent s{};
        std::string mark;
        if (!(fields >> s.frame >> s.ns)) continue;
        s.intruder = (fields >> mark) && mark == "intruder";
        sent.push_back(s);
    }
    return sent;
}

// The burnt-in frame numbers of every picture of a clip, in order, and whether the first is a key frame.
struct ClipPictures {
    std::vector<std::uint32_t> numbers;
    bool first_is_key = false;
    int unreadable = 0;
};

ClipPictures read_clip(const QString& clip, const QString& scratch) {
    ClipPictures out;
    const QString first = run_tool(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=key_frame", "-read_intervals",
                    "%+#1", "-of", "csv=p=0", clip});
    out.first_is_key = first.trimmed().startsWith("1");
    QDir(scratch).mkpath("frames");
    int code = -1;
    run_tool("ffmpeg", {"-v", "error", "-nostdin", "-i", clip, "-vsync", "0", "-f", "image2",
                                       scratch + "/frames/%05d.png"},
                            &code);
    const QStringList pictures = QDir(scratch + "/frames").entryList({"*.png"}, QDir::Files, QDir::Name);
    for (const QString& name : pictures) {
        const cv::Mat m = cv::imread((scratch + "/frames/" + name).toStdString(), cv::IMREAD_COLOR);
        const auto n = m.empty() ? std::nullopt : camsim::decode_frame_number(m.data, m.cols, m.rows, m.step, 3);
        if (n) out.numbers.push_back(*n);
        else ++out.unreadable;
    }
    return out;
}

class Motion : public MotionFixture {
protected:
    // Detection on, into our folder, with short rolls so the tests stay quick.
    void arm(int pre_roll = 2, int post_roll = 2) {
        set_options({{"motion_pre_roll_spin", pre_roll}, {"motion_post_roll_spin", post_roll}},
                    {{"motion_photo_check", true}, {"motion_clip_check", true}, {"motion_notify_check", false}},
                    folder.path());
        click_menu("motion_enabled_action");
        ASSERT_TRUE(motion().options().enabled);
        // Past the detector's warm-up, and the ring holds a pre-roll.
        ASSERT_TRUE(judge_more(100));
    }
};

TEST_F(Motion, AnIntruderInAZoneMakesOneEventWithItsPhotoAndClip) {
    start_camera("127.0.33.1");
    connect_window();
    kavrel::testing::StdoutCapture console;
    arm(2, 2);
    QSignalSpy written(&motion(), &kavrel::MotionWatch::clip_written);
    QSignalSpy started(&motion(), &kavrel::MotionWatch::event_started);
    // Lower right quarter, 1.5 s to cross.
    set_scene("scene.intruder=0,1.5,0.5,0.5,1,0.9\n");
    ASSERT_TRUE(wait_until([&] { return started.count() == 1; }, 30s)) << console.text();
    const auto told_at = std::chrono::steady_clock::now();
    const QStringList photos = files("ruch_*.jpg");
    ASSERT_EQ(photos.size(), 1);
    EXPECT_TRUE(QRegularExpression("^ruch_\\d{8}_\\d{6}\\.jpg$").match(photos[0]).hasMatch()) << photos[0].toStdString();
    ASSERT_TRUE(wait_until([&] { return written.count() == 1; }, 60s)) << console.text();
    const QString clip = written[0][0].toString();
    EXPECT_EQ(QFileInfo(clip).fileName(), QString(photos[0]).replace(".jpg", ".mkv"));
    EXPECT_NE(console.text().find("Ruch wykryty: "), std::string::npos) << console.text();
    EXPECT_NE(console.text().find("Ruch ustał po "), std::string::npos) << console.text();
    EXPECT_EQ(motion().events_started(), 1);

    int code = -1;
    const QString probe = run_tool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,width,height",
                                               "-of", "csv=p=0", clip}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(probe.trimmed(), "h264,640,360");

    const ClipPictures pictures = read_clip(clip, config.path());
    ASSERT_GT(pictures.numbers.size(), 50u);
    EXPECT_TRUE(pictures.first_is_key);
    EXPECT_EQ(pictures.unreadable, 0);
    for (std::size_t i = 1; i < pictures.numbers.size(); ++i)
        ASSERT_EQ(pictures.numbers[i], pictures.numbers[i - 1] + 1) << "a gap after picture " << i;
    // The intruder's frames as the camera sent them.
    std::optional<std::uint32_t> first_intruder, last_intruder;
    for (const Sent& s : read_send_log(send_log()))
        if (s.intruder) {
            if (!first_intruder) first_intruder = s.frame;
            last_intruder = s.frame;
        }
    ASSERT_TRUE(first_intruder && last_intruder);
    // A figure for docs/PERFORMANCE.md (not a limit here): from the intruder's first frame sent
    // to the event on the UI thread (its photo written).
    for (const Sent& s : read_send_log(send_log()))
        if (s.frame == *first_intruder) {
            const double ms = (std::chrono::duration_cast<std::chrono::nanoseconds>(told_at.time_since_epoch()).count() -
                               s.ns) / 1e6;
            RecordProperty("event_latency_ms", std::to_string(ms));
            std::printf("motion: event told %.0f ms after the intruder's first frame was sent\n", ms);
            break;
        }
    // Two seconds (50 frames) before its first frame, two after its last.
    EXPECT_LE(pictures.numbers.front() + 50, *first_intruder);
    EXPECT_GE(pictures.numbers.back(), *last_intruder + 50);
    // The ring stays within its bound.
    EXPECT_LE(motion().pre_roll_bytes(), kavrel::ClipRecorder::kRingBytes);
}

TEST_F(Motion, NothingCountsAtRestAcrossLightAndOurOwnMoveOrOutsideTheZones) {
    start_camera("127.0.33.2");
    connect_window();
    arm();
    // Only the left half counts.
    kavrel::motion::ZoneMask left = kavrel::motion::ZoneMask::none();
    for (int row = 0; row < kavrel::motion::kZoneRows; ++row)
        for (int c = 0; c < kavrel::motion::kZoneColumns / 2; ++c) left.set(c, row, true);
    motion().set_zones(left);
    ASSERT_TRUE(judge_more(100));  // at rest, four seconds
    set_scene("scene.lighting=0,-70\n");
    ASSERT_TRUE(judge_more(75));
    set_scene("scene.lighting=0,50\n");
    ASSERT_TRUE(judge_more(75));
    // An intruder in the right half.
    set_scene("scene.intruder=0,2,0.6,0.3,1,0.9\n");
    ASSERT_TRUE(judge_more(75));
    // The pad: right for a moment, then let go; the picture pans.
    QPushButton* right = widget<QPushButton>("ptz_right_button");
    QTest::mousePress(right, Qt::LeftButton);
    ASSERT_TRUE(judge_more(20));
    QTest::mouseRelease(right, Qt::LeftButton);
    ASSERT_TRUE(judge_more(100));
    EXPECT_EQ(motion().events_started(), 0);
    EXPECT_TRUE(files("ruch_*").isEmpty());
}

TEST_F(Motion, AGoToAndAPresetTourMakeNoEvent) {
    // Two presets far apart; moves to them take about a second.
    start_camera("127.0.33.6", {}, {"--onvif", "presets=P1:Gate@0.6,0.5;P2:Yard@-0.6,-0.5", "--slew", "120"});
    connect_window();
    arm();
    QComboBox* presets = widget<QComboBox>("preset_dropdown");
    ASSERT_TRUE(wait_until([&] { return presets->count() == 2; }, 30s));
    kavrel::testing::ModalWatcher failures;  // none expected; recorded, never left open
    for (const char* name : {"Gate", "Yard", "Gate"}) {
        presets->lineEdit()->clear();
        QTest::keyClicks(presets->lineEdit(), name);
        QTest::mouseClick(widget<QPushButton>("goto_preset_button"), Qt::LeftButton);
        ASSERT_TRUE(judge_more(75));
    }
    // The tour: Yard and Gate, a second each, twice round.
    kavrel::testing::ModalWatcher boxes;  // the "Sukces" boxes
    std::size_t entries = 0;
    for (const char* name : {"Yard", "Gate"}) {
        presets->lineEdit()->clear();
        QTest::keyClicks(presets->lineEdit(), name);
        kavrel::testing::InputDialogAnswerer answer({1});
        QTest::mouseClick(widget<QPushButton>("add_to_rotation_button"), Qt::LeftButton);
        ASSERT_TRUE(wait_until([&] { return app->rotation_entries() > entries; }, 30s));
        ++entries;
    }
    QTest::mouseClick(widget<QPushButton>("start_rotation_button"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return app->rotation_counter() >= 4; }, 60s));
    QTest::mouseClick(widget<QPushButton>("stop_rotation_button"), Qt::LeftButton);
    ASSERT_TRUE(judge_more(100));
    EXPECT_EQ(motion().events_started(), 0);
    for (const auto& box : failures.boxes)
        if (box.icon == QMessageBox::Critical) ADD_FAILURE() << box.text.toStdString();
}

TEST_F(Motion, ZonesAreMarkedOnTheFullScreenPictureToo) {
    start_camera("127.0.33.9");
    connect_window();
    master->show();
    // A double-click on the picture, as the operator enters full screen.
    QTest::mouseDClick(video_label(), Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(wait_until([&] { return app->full_screen_shown(); }, 10s));
    kavrel::VideoLabel* full = app->full_screen_view()->label();
    ASSERT_TRUE(wait_until([&] { return full->has_picture(); }, 10s));
    // A right click there opens the same menu.
    const QPoint at(full->width() / 2, full->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, full->mapToGlobal(at));
    QApplication::sendEvent(full, &event);
    QMenu* menu = motion().menu();
    ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }, 30s));
    QAction* zones = menu->findChild<QAction*>("motion_zones_action");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(zones).center());
    QWidget* editor = nullptr;
    ASSERT_TRUE(wait_until([&] { return (editor = zone_editor()) != nullptr; }, 30s));
    // Laid over the full-screen picture, not the window's.
    EXPECT_EQ(editor->geometry(), QRect(full->mapToGlobal(QPoint(0, 0)), full->size()));
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(editor->width() - 2, editor->height() - 2));
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(wait_until([&] { return zone_editor() == nullptr; }, 30s));
    EXPECT_EQ(motion().zones().armed_count(), kavrel::motion::kZoneCells - 1);
    EXPECT_FALSE(motion().zones().armed(kavrel::motion::kZoneColumns - 1, kavrel::motion::kZoneRows - 1));
    EXPECT_TRUE(app->full_screen_shown());
}

TEST_F(Motion, TheEventsFilesGoToTheFtpServerWhereTicked) {
    const QString served = config.path() + "/serwer";
    ASSERT_TRUE(QDir().mkpath(served + "/ruch"));
    kavrel::testing::FtpServerProcess server({.address = "127.0.33.8", .root = served.toStdString()});
    ASSERT_TRUE(server.start()) << server.error();
    app->set_ftp_timeouts(5000ms, 5000ms);
    // The timelapse page's FTP settings, as typed there.
    type_into(widget<QLineEdit>("ftp_address_entry"), "127.0.33.8");
    type_into(widget<QLineEdit>("ftp_port_entry"), QString::number(server.port()));
    type_into(widget<QLineEdit>("ftp_login_entry"), "kamera");
    type_into(widget<QLineEdit>("ftp_password_entry"), "ftp-secret");
    type_into(widget<QLineEdit>("ftp_path_entry"), "ruch");
    start_camera("127.0.33.7");
    connect_window();
    set_options({{"motion_pre_roll_spin", 1}, {"motion_post_roll_spin", 1}},
                {{"motion_ftp_check", true}, {"motion_photo_check", true}, {"motion_clip_check", true},
                 {"motion_notify_check", false}},
                folder.path());
    click_menu("motion_enabled_action");
    ASSERT_TRUE(judge_more(100));
    set_scene("scene.intruder=0,1,0,0,1,1\n");
    const auto on_server = [&](const char* pattern) {
        return QDir(served + "/ruch").entryList({pattern}, QDir::Files);
    };
    ASSERT_TRUE(wait_until([&] { return on_server("ruch_*.jpg").size() == 1 && on_server("ruch_*.mkv").size() == 1; },
                           60s));
    // The same names as here, where the files stay for the events list.
    EXPECT_EQ(on_server("ruch_*.jpg"), files("ruch_*.jpg"));
    EXPECT_EQ(on_server("ruch_*.mkv"), files("ruch_*.mkv"));
}

TEST_F(Motion, ClosingTheWindowDuringAClipLeavesItPlayable) {
    start_camera("127.0.33.3");
    connect_window();
    arm(2, 30);
    set_scene("scene.intruder=0,1,0,0,1,1\n");
    ASSERT_TRUE(wait_until([&] { return motion().events_started() == 1 && motion().clips_under_way() == 1; }, 30s));
    app->shutdown();
    master.reset();
    const QStringList clips = files("ruch_*.mkv");
    ASSERT_EQ(clips.size(), 1);
    int code = -1;
    const QString duration = run_tool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                                  folder.path() + "/" + clips[0]},
                                      &code);
    EXPECT_EQ(code, 0);
    EXPECT_GT(duration.trimmed().toDouble(), 1.0) << duration.toStdString();
}

TEST_F(Motion, FirstStartIsUnchangedAndSettingsAndZonesSurviveARestart) {
    // Nothing kept: detection off, nothing new on show, nothing written.
    EXPECT_FALSE(motion().options().enabled);
    for (QWidget* w : master->findChildren<QWidget*>())
        EXPECT_FALSE(w->isVisible() && w->objectName().startsWith("motion_")) << w->objectName().toStdString();
    EXPECT_FALSE(QSettings(config.path() + "/Kavrel/Kavrel-PTZ.conf", QSettings::IniFormat).childGroups().contains("motion"));
    // The menu's texts follow the language.
    widget<QComboBox>("language_dropdown")->setCurrentText("English");
    app->change_language();
    open_menu();
    EXPECT_EQ(motion().menu()->findChild<QAction*>("motion_enabled_action")->text(), "Motion detection");
    EXPECT_EQ(motion().menu()->findChild<QAction*>("motion_events_action")->text(), "Motion events...");
    QTest::keyClick(motion().menu(), Qt::Key_Escape);
    ASSERT_TRUE(wait_until([&] { return !motion().menu()->isVisible(); }, 30s));
    widget<QComboBox>("language_dropdown")->setCurrentText("Polski");
    app->change_language();

    start_camera("127.0.33.4");
    connect_window();
    master->show();
    set_options({{"motion_pre_roll_spin", 7}, {"motion_post_roll_spin", 9}},
                {{"motion_photo_check", false}, {"motion_notify_check", false}}, folder.path());
    click_menu("motion_enabled_action");
    // Two cells marked off on the picture itself.
    click_menu("motion_zones_action");
    QWidget* editor = nullptr;
    ASSERT_TRUE(wait_until([&] { return (editor = zone_editor()) != nullptr; }, 30s));
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(2, editor->height() - 2));          // bottom left cell
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(editor->width() - 2, 30));          // top right cell
    QTest::mouseClick(editor, Qt::RightButton, {}, QPoint(50, 50));
    ASSERT_TRUE(wait_until([&] { return !motion().menu()->findChild<QAction*>("motion_zones_action")->isChecked(); }, 30s));
    const kavrel::motion::ZoneMask marked = motion().zones();
    EXPECT_EQ(marked.armed_count(), kavrel::motion::kZoneCells - 2);
    EXPECT_FALSE(marked.armed(0, kavrel::motion::kZoneRows - 1));
    EXPECT_FALSE(marked.armed(kavrel::motion::kZoneColumns - 1, 0));

    // A new run of the window on the same settings.
    app->shutdown();
    master.reset();
    master = std::make_unique<QWidget>();
    app = new kavrel::CameraApp(master.get());
    EXPECT_TRUE(motion().options().enabled);
    EXPECT_EQ(motion().options().pre_roll, 7);
    EXPECT_EQ(motion().options().post_roll, 9);
    EXPECT_FALSE(motion().options().photo);
    EXPECT_EQ(motion().folder(), folder.path());
    EXPECT_TRUE(motion().menu()->findChild<QAction*>("motion_enabled_action")->isChecked());
    connect_window();
    EXPECT_EQ(motion().zones(), marked);
}

}  // namespace

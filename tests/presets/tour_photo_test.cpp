// The tour's photo at each preset, against the simulated camera moving at a slew speed: the
// photo is taken once the picture has settled (the position the camera burns into the
// picture is the preset's), the dwell counts from the arrival, a picture that never settles
// is photographed after 8 s, no folder says so once, photos go to FTP as the timelapse's do,
// and Stop or closing the window during the wait take no photo. Also the check box's place.
#include <QCheckBox>
#include <QRadioButton>
#include <QSet>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

#include <opencv2/imgcodecs.hpp>

#include "caption_reader.h"
#include "ftp_server_process.h"
#include "input_dialog_answerer.h"
#include "preset_camera_fixture.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::InputDialogAnswerer;
using kavrel::testing::PresetCameraFixture;
using kavrel::testing::wait_until;

// The camera sends 320x180 (PresetCameraFixture); the caption is read at that size.
constexpr int kCameraWidth = 320;
constexpr int kCameraHeight = 180;

class TourPhotos : public PresetCameraFixture {
protected:
    void SetUp() override {
        PresetCameraFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    // A camera whose moves to a preset take time.
    void connect_slewing(const std::string& address, const std::string& presets, const char* slew) {
        connect_to(address, "Camhi", presets, "admin", {}, {"--slew", slew});
    }
    void add_entry(const QString& name, int delay) {
        InputDialogAnswerer answer({delay});
        type_preset(name);
        click("add_to_rotation_button");
        ASSERT_EQ(answer.dialogs.size(), 1u);
    }
    void photos_on(bool with_folder = true) {
        if (with_folder) widget<QLineEdit>("save_path_entry")->setText(folder.path());
        photo_check()->setChecked(true);
    }
    QCheckBox* photo_check() { return widget<QCheckBox>("tour_photo_check"); }
    QStringList photos(const QString& in = {}) {
        return QDir(in.isEmpty() ? folder.path() : in).entryList({"*.jpg"}, QDir::Files, QDir::Time | QDir::Reversed);
    }
    std::string caption_of(const QString& photo) {
        return kavrel::testing::read_camsim_caption((folder.path() + "/" + photo).toStdString(), kCameraWidth,
                                                    kCameraHeight);
    }
    // The seconds the console gave for that preset's settling, in order.
    std::vector<double> settle_times(const std::string& preset) {
        std::vector<double> times;
        const QRegularExpression line(QString::fromStdString("Preset " + preset + ": obraz ustalony po ([0-9.]+) s"));
        auto it = line.globalMatch(QString::fromStdString(console.text()));
        while (it.hasNext()) times.push_back(it.next().captured(1).toDouble());
        return times;
    }
    int gotos() {
        int n = 0;
        for (const std::string& line : requests()) n += line.rfind("GotoPreset ", 0) == 0;
        return n;
    }
    bool wait_for_thread_end() { return wait_until([&] { return !app->tour_thread_alive(); }, 30s); }

    kavrel::testing::StdoutCapture console;
    QTemporaryDir folder;
};

TEST_F(TourPhotos, TheCheckBoxStartsUntickedAndMovesNothingOnThePage) {
    master->resize(1400, 800);
    master->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(master.get()));
    QTest::mouseClick(widget<QPushButton>("kontrola_button"), Qt::LeftButton);
    QCheckBox* check = photo_check();
    ASSERT_TRUE(check->isVisible());
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(check->text(), "Zdjęcie na każdym presecie");
    // Every other widget of the page where it stands without the box.
    const auto places = [&] {
        std::map<std::string, std::string> at;
        for (QWidget* w : master->findChildren<QWidget*>()) {
            if (w == check || !w->isVisible() || w->objectName().isEmpty()) continue;
            const QPoint p = w->mapTo(master.get(), QPoint(0, 0));
            at[w->objectName().toStdString()] = QString("%1,%2 %3x%4").arg(p.x()).arg(p.y()).arg(w->width()).arg(w->height()).toStdString();
        }
        return at;
    };
    QApplication::processEvents();
    const auto with_box = places();
    check->hide();
    QApplication::processEvents();
    const auto without_box = places();
    check->show();
    EXPECT_EQ(with_box, without_box);
    EXPECT_GT(with_box.size(), 10u);
    // Inside its frame, under the tour's buttons.
    // Between the tour's buttons and the stopwatch, inside the window.
    const QWidget* buttons = widget<QWidget>("buttons_frame");
    EXPECT_GE(check->y(), buttons->geometry().bottom());
    EXPECT_LE(check->geometry().bottom(), widget<QWidget>("stopwatch_frame")->y());
    EXPECT_GE(check->x(), 0);

    widget<QComboBox>("language_dropdown")->setCurrentText("English");
    app->change_language();
    EXPECT_EQ(check->text(), "Photo at each preset");
}

TEST_F(TourPhotos, EachVisitPhotographsThePresetOnceTheCameraHasArrived) {
    // 90 degrees a second: home to Gate 1 s, Gate to Yard 2 s.
    connect_slewing("127.0.9.41", "P1:Gate@0.5,0.5;P2:Yard@-0.5,-0.5", "90");
    add_entry("Gate", 1);
    add_entry("Yard", 1);
    photos_on();
    boxes.boxes.clear();
    click("start_rotation_button");
    // The time of each GotoPreset as the camera saw it.
    std::vector<std::chrono::steady_clock::time_point> sent;
    ASSERT_TRUE(wait_until(
        [&] {
            while (static_cast<int>(sent.size()) < gotos()) sent.push_back(std::chrono::steady_clock::now());
            return photos().size() >= 2 && sent.size() >= 3;
        },
        60s));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());

    const QStringList taken = photos();
    ASSERT_GE(taken.size(), 2);
    EXPECT_TRUE(QRegularExpression("^Gate_\\d{8}_\\d{6}\\.jpg$").match(taken[0]).hasMatch()) << taken[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^Yard_\\d{8}_\\d{6}\\.jpg$").match(taken[1]).hasMatch()) << taken[1].toStdString();
    // The picture in each photo is the one at the preset's position, not on the way.
    EXPECT_EQ(caption_of(taken[0]).substr(0, 19), "P+0.50 T+0.50 Z0.00") << caption_of(taken[0]);
    EXPECT_EQ(caption_of(taken[1]).substr(0, 19), "P-0.50 T-0.50 Z0.00") << caption_of(taken[1]);
    // Settled no sooner than the move takes.
    ASSERT_FALSE(settle_times("Gate").empty()) << console.text();
    ASSERT_FALSE(settle_times("Yard").empty()) << console.text();
    EXPECT_GE(settle_times("Gate")[0], 1.0);
    EXPECT_GE(settle_times("Yard")[0], 2.0);
    // The dwell counts from the arrival: Gate's move (1 s) and then its dwell (1 s) before Yard's.
    const double gate_to_yard = std::chrono::duration<double>(sent[1] - sent[0]).count();
    EXPECT_GE(gate_to_yard, 1.9);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TourPhotos, APictureThatNeverSettlesIsPhotographedAfterEightSeconds) {
    // The camera's picture never comes to rest (leaves in the wind), whatever the move and
    // however the frames are spaced; the move itself takes 2 s.
    connect_to("127.0.9.42", "Camhi", "P1:Left@-1,0;P2:Right@1,0", "admin", {}, {"--slew", "90", "--restless"});
    add_entry("Right", 0);
    photos_on();
    click("start_rotation_button");
    ASSERT_TRUE(wait_until([&] { return !photos().isEmpty(); }, 60s));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    const std::string out = console.text();
    EXPECT_NE(out.find("Preset Right: obraz nie ustalił się w ciągu 8 s, zdjęcie mimo to"), std::string::npos)
        << out;
    EXPECT_TRUE(settle_times("Right").empty()) << out;
    EXPECT_TRUE(photos()[0].startsWith("Right_"));
}

// A preset's name is the camera's: on the console its control bytes are written out, never
// sent to the terminal; an ordinary name (spaces, Polish letters) is printed as it is.
TEST_F(TourPhotos, APresetsNameReachesTheConsoleWithItsControlBytesWrittenOut) {
    const std::string hostile = "Gate\x1b[31m\x07";
    connect_slewing("127.0.9.48", "P1:Brama główna@0.2,0;P2:" + hostile + "@0,0", "180");
    for (const std::string& name : {std::string("Brama główna"), hostile}) {
        const int index = preset_dropdown()->findText(QString::fromStdString(name));
        ASSERT_GE(index, 0) << preset_list().join(",").toStdString();
        InputDialogAnswerer answer({0});
        preset_dropdown()->setCurrentIndex(index);
        click("add_to_rotation_button");
        ASSERT_EQ(answer.dialogs.size(), 1u);
    }
    photos_on();
    click("start_rotation_button");
    ASSERT_TRUE(wait_until([&] { return photos().size() >= 2; }, 60s));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    const std::string out = console.text();
    EXPECT_FALSE(settle_times("Brama główna").empty()) << out;
    EXPECT_NE(out.find("Preset Gate\\x1b[31m\\x07: obraz"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\x07'), std::string::npos);
}

TEST_F(TourPhotos, WithoutAFolderOneBoxSaysSoAndTheTourGoesOn) {
    connect_slewing("127.0.9.43", "P1:Gate@0.2,0;P2:Yard@0,0", "180");
    add_entry("Gate", 0);
    add_entry("Yard", 0);
    photos_on(false);
    boxes.boxes.clear();
    click("start_rotation_button");
    ASSERT_TRUE(wait_until([&] { return app->rotation_counter() >= 5; }, 30s));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 5s));
    QTest::qWait(100);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Informacja");
    EXPECT_EQ(boxes.boxes[0].text, "Nie wybrano ścieżki zapisu: obrót idzie dalej bez zdjęć.");
    EXPECT_TRUE(photos().isEmpty());
    EXPECT_TRUE(settle_times("Gate").empty());

    // A new start tells it again, once.
    boxes.boxes.clear();
    const int before = app->rotation_counter();
    click("resume_rotation_button");
    ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 15s)) << app->rotation_counter() - before;
    ASSERT_TRUE(wait_until([&] { return app->rotation_counter() >= before + 4; }, 30s));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    QTest::qWait(100);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(TourPhotos, PhotosGoToTheFtpServerAsTheTimelapseOptionSays) {
    const QString served = folder.path() + "/serwer";
    ASSERT_TRUE(QDir().mkpath(served + "/kamera1"));
    kavrel::testing::FtpServerProcess server(
        {.address = "127.0.9.44", .root = served.toStdString(), .user = "kamera", .password = "ftp-secret"});
    ASSERT_TRUE(server.start()) << server.error();
    app->set_ftp_timeouts(5000ms, 5000ms);
    widget<QLineEdit>("ftp_address_entry")->setText("127.0.9.44");
    widget<QLineEdit>("ftp_port_entry")->setText(QString::number(server.port()));
    widget<QLineEdit>("ftp_login_entry")->setText("kamera");
    widget<QLineEdit>("ftp_password_entry")->setText("ftp-secret");
    widget<QLineEdit>("ftp_path_entry")->setText("kamera1");
    widget<QRadioButton>("ftp_radio")->setChecked(true);

    connect_slewing("127.0.9.45", "P1:Gate@0.5,0", "180");
    add_entry("Gate", 0);
    photos_on();
    click("start_rotation_button");
    ASSERT_TRUE(wait_until([&] { return photos(served + "/kamera1").size() >= 2; }, 60s));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    const QStringList sent = photos(served + "/kamera1");
    EXPECT_TRUE(sent[0].startsWith("Gate_"));
    // Two photos of the same second keep both: the second gets the next free name.
    EXPECT_EQ(sent.size(), QSet<QString>(sent.begin(), sent.end()).size());
    // "ftp": sent photos are gone from the folder.
    ASSERT_TRUE(wait_until([&] { return photos().isEmpty(); }, 10s)) << photos().join(",").toStdString();
    EXPECT_EQ(kavrel::testing::read_camsim_caption((served + "/kamera1/" + sent[0]).toStdString(), kCameraWidth,
                                                   kCameraHeight)
                  .substr(0, 6),
              "P+0.50");
}

TEST_F(TourPhotos, StopDuringTheWaitTakesNoPhoto) {
    // 90 degrees a second: the move to Far takes 2 s.
    connect_slewing("127.0.9.46", "P1:Far@1,0", "90");
    add_entry("Far", 0);
    photos_on();
    click("start_rotation_button");
    ASSERT_TRUE(wait_until([&] { return gotos() >= 1; }, 30s));
    QTest::qWait(300);
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    QTest::qWait(500);
    EXPECT_TRUE(photos().isEmpty());
    // The visit under way at Stop still counts, as without photos.
    EXPECT_EQ(app->rotation_counter(), 1);
}

TEST_F(TourPhotos, ClosingTheWindowDuringTheWaitTakesNoPhotoAndShowsNoBox) {
    connect_slewing("127.0.9.47", "P1:Far@1,0", "90");
    add_entry("Far", 0);
    photos_on();
    boxes.boxes.clear();
    click("start_rotation_button");
    ASSERT_TRUE(wait_until([&] { return gotos() >= 1; }, 30s));
    app->shutdown();  // a hang here is caught by the test's time-out
    EXPECT_FALSE(app->tour_thread_alive());
    master.reset();
    app = nullptr;
    QTest::qWait(300);
    EXPECT_TRUE(photos().isEmpty());
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace

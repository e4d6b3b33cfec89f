// The timelapse page through the window: its widgets, the input checks, Start and Stop,
// and the capture loop saving frames from the hand-off and from the simulated camera.
#include <QAbstractItemView>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QRegularExpression>

#include <array>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "camsim_process.h"
#include "dialog_typing.h"
#include "timelapse_fixture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::CamsimProcess;
using kavrel::testing::TimelapseFixture;
using kavrel::testing::type_into_file_dialog;
using kavrel::testing::wait_until;

class Timelapse : public TimelapseFixture {};

int count_of(const std::string& text, const std::string& line) {
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST_F(Timelapse, PageWidgetsStartAsSetUp) {
    app->show_settings();
    EXPECT_TRUE(widget<QFrame>("timelapse_frame")->isVisible());
    EXPECT_TRUE(widget<QFrame>("ftp_settings_frame")->isVisible());
    EXPECT_EQ(widget<QLabel>("zdjecia_label")->text(), "Utwórz Zdjęcia");
    EXPECT_EQ(widget<QLabel>("interval_label")->text(), "Czas w sek.:");
    EXPECT_EQ(widget<QLabel>("save_path_label")->text(), "Ścieżka zapisu:");
    EXPECT_EQ(widget<QPushButton>("browse_button")->text(), "Przeglądaj...");
    EXPECT_EQ(start_button()->text(), "Start Timelapse");
    EXPECT_EQ(stop_button()->text(), "Stop Timelapse");
    EXPECT_EQ(interval_entry()->text(), "60");
    EXPECT_EQ(save_path_entry()->text(), "");
    EXPECT_EQ(save_path_entry()->parentWidget(), app->timelapse_frame());
    EXPECT_TRUE(widget<QRadioButton>("local_radio")->isChecked());
    EXPECT_EQ(widget<QRadioButton>("ftp_radio")->text(), "Zapis na FTP");
    EXPECT_EQ(widget<QRadioButton>("disk_ftp_radio")->text(), "Zapis na Dysk i FTP");
    for (QComboBox* combo : {start_hour_combo(), end_hour_combo()}) {
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_FALSE(combo->isEditable());
        ASSERT_EQ(combo->count(), 48);
        EXPECT_EQ(combo->itemText(1), "00:30");
        EXPECT_EQ(combo->itemText(47), "23:30");
    }
    // The weekday row, Monday first, none ticked.
    auto* days = widget<QFrame>("days_frame");
    const QStringList names = {"Pon", "Wt", "Śr", "Czw", "Pi", "So", "Niedz"};
    auto* grid = qobject_cast<QGridLayout*>(days->layout());
    ASSERT_NE(grid, nullptr);
    for (int column = 0; column < names.size(); ++column) {
        auto* check = qobject_cast<QCheckBox*>(grid->itemAtPosition(0, column)->widget());
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), names[column]);
        EXPECT_FALSE(check->isChecked());
    }
    EXPECT_FALSE(app->timelapse_running());
    EXPECT_FALSE(app->timelapse_save_path().has_value());

    // Every widget stays usable: the buttons beside the hour boxes, not under them.
    QTest::qWait(50);
    const QRect start_combo = start_hour_combo()->geometry(), stop = stop_button()->geometry();
    EXPECT_FALSE(start_combo.intersects(stop));
    EXPECT_FALSE(end_hour_combo()->geometry().intersects(start_button()->geometry()));

    // The main page hides the page.
    app->show_default_widgets();
    EXPECT_FALSE(widget<QFrame>("timelapse_frame")->isVisible());
    EXPECT_FALSE(widget<QFrame>("ftp_settings_frame")->isVisible());
}

TEST_F(Timelapse, TheLanguageSwitchLeavesThePageItsPolishTexts) {
    auto* selector = widget<QComboBox>("language_dropdown");
    selector->showPopup();
    QAbstractItemView* list = selector->view();
    ASSERT_TRUE(wait_until([&] { return list->isVisible(); }, 2s));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QModelIndex entry = selector->model()->index(selector->findText("English"), 0);
    list->setCurrentIndex(entry);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
    ASSERT_TRUE(wait_until([&] { return app->language() == "English"; }, 2s));
    app->show_settings();
    EXPECT_EQ(widget<QLabel>("zdjecia_label")->text(), "Utwórz Zdjęcia");
    EXPECT_EQ(widget<QLabel>("interval_label")->text(), "Czas w sek.:");
    EXPECT_EQ(start_button()->text(), "Start Timelapse");
    EXPECT_EQ(widget<QLabel>("ftp_address_label")->text(), "Adres Serwera:");
    EXPECT_EQ(widget<QLabel>("ftp_password_label")->text(), "Hasło:");
    EXPECT_EQ(widget<QPushButton>("test_ftp_button")->text(), "Test FTP");
}

TEST_F(Timelapse, BrowseReplacesTheFolderOnAChoiceAndKeepsItOnCancel) {
    save_path_entry()->setText("typed by hand");
    // Answers the folder chooser that opens: cancels the first, chooses the photo folder next.
    int opened = 0;
    bool answering = false;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || answering) return;
        ++opened;
        if (opened == 1) {
            dialog->reject();
            return;
        }
        answering = true;
        const QString failure = type_into_file_dialog(*dialog, photos_dir);
        answering = false;
        if (!failure.isEmpty()) {
            ADD_FAILURE() << failure.toStdString();
            dialog->reject();
        }
    });
    answerer.start(20);
    press(widget<QPushButton>("browse_button"));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(save_path_entry()->text(), "typed by hand");
    press(widget<QPushButton>("browse_button"));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(QDir(save_path_entry()->text()).canonicalPath(), QDir(photos_dir).canonicalPath());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Timelapse, InputChecksShowTheFirstFailureInOrder) {
    const auto start_and_expect = [&](const char* text) {
        boxes.boxes.clear();
        press(start_button());
        ASSERT_EQ(boxes.boxes.size(), 1u) << text;
        EXPECT_EQ(boxes.boxes[0].title, "Błąd");
        EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8(text));
        EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(app->timelapse_running());
    };
    interval_entry()->setText("1,5");
    start_and_expect("Proszę wybrać ścieżkę zapisu.");
    // A folder that does not exist passes.
    save_path_entry()->setText("/nie/ma/takiego/folderu");
    start_and_expect("Proszę wybrać przynajmniej jeden dzień tygodnia.");
    day("Czw")->setChecked(true);
    start_and_expect("Proszę wybrać czas startu i zakończenia.");
    start_hour_combo()->setCurrentText("08:00");
    start_and_expect("Proszę wybrać czas startu i zakończenia.");
    end_hour_combo()->setCurrentText("16:00");
    start_and_expect("Proszę podać poprawną wartość interwału.");
    interval_entry()->setText("5.");
    boxes.boxes.clear();
    EXPECT_TRUE(app->validate_inputs());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Timelapse, StartStopAndTheirBoxes) {
    // The movie button, disabled until a Stop.
    auto* movie = widget<QPushButton>("create_movie_button");
    ASSERT_NE(movie, nullptr);

    // Stop while stopped: nothing.
    press(stop_button());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(movie->isEnabled());

    set_up_all_day("60");
    press(start_button());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(app->timelapse_running());
    EXPECT_EQ(start_button()->text(), "Timelapse Running...");
    EXPECT_EQ(app->timelapse_save_path(), photos_dir);

    // Start again: already running.
    press(start_button());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Informacja");
    EXPECT_EQ(boxes.boxes[0].text, "Timelapse już działa.");
    // ...unless an input has become invalid: the check comes first.
    save_path_entry()->setText("");
    press(start_button());
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "Proszę wybrać ścieżkę zapisu.");
    EXPECT_EQ(app->timelapse_save_path(), photos_dir);

    press(stop_button());
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[2].title, "Informacja");
    EXPECT_EQ(boxes.boxes[2].text, "Timelapse zatrzymany.");
    EXPECT_FALSE(app->timelapse_running());
    EXPECT_EQ(start_button()->text(), "Start Timelapse");
    EXPECT_TRUE(movie->isEnabled());
    // The stopped loop ends at once, without waiting for its minute.
    EXPECT_TRUE(wait_until([&] { return app->capture_loops_alive() == 0; }, 2s));
}

TEST_F(Timelapse, SavesTheHandedOverFrameInTrueColoursOncePerNewFrame) {
    set_up_all_day("0");
    const auto before = kavrel::timelapse::local_now();
    hand_over(coloured_frame());
    press(start_button());
    ASSERT_TRUE(wait_until([&] { return photos().size() == 1; }, 5s));
    // Interval 0: the loop keeps passing, but without a new frame it saves nothing more.
    QTest::qWait(700);
    ASSERT_EQ(photos().size(), 1);
    EXPECT_EQ(count_of(console.text(), "Zapisywanie klatki...\n"), 1);

    const QString name = photos()[0];
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}\\.jpg$").match(name).hasMatch()) << name.toStdString();
    // The name is the local time of the save.
    const std::string expected_prefix =
        kavrel::timelapse::photo_path("", before).substr(1, 9);  // "YYYYmmdd_"
    EXPECT_EQ(name.left(9).toStdString(), expected_prefix);

    const cv::Mat photo = cv::imread((photos_dir + "/" + name).toStdString(), cv::IMREAD_COLOR);
    ASSERT_EQ(photo.cols, 1920);
    ASSERT_EQ(photo.rows, 1080);
    const auto near = [](cv::Vec3b px, int b, int g, int r) {
        return std::abs(px[0] - b) < 16 && std::abs(px[1] - g) < 16 && std::abs(px[2] - r) < 16;
    };
    EXPECT_TRUE(near(photo.at<cv::Vec3b>(300, 300), 255, 0, 0)) << "blue stays blue";
    EXPECT_TRUE(near(photo.at<cv::Vec3b>(300, 1600), 0, 0, 255)) << "red stays red";
    EXPECT_TRUE(near(photo.at<cv::Vec3b>(1000, 960), 0, 255, 0)) << "green stays green";
    EXPECT_TRUE(boxes.boxes.empty());
}

// Photos named by the time to the second once replaced one another: at an interval under a
// second only the last of each second stayed, and so in the hour that repeats when summer
// time ends. Each must keep its own file, numbered in the order taken.
TEST_F(Timelapse, PhotosOfTheSameSecondKeepFilesOfTheirOwnInTheOrderTaken) {
    struct Case {
        const char* what;
        std::vector<std::array<int, 3>> times;  // the clock at each photo
        std::vector<QString> existing;          // files in the folder before Start
        QStringList names;
    };
    const Case cases[] = {
        {"four in one second", {{12, 0, 0}, {12, 0, 0}, {12, 0, 0}, {12, 0, 0}}, {},
         {"20261025_120000.jpg", "20261025_120000_01.jpg", "20261025_120000_02.jpg", "20261025_120000_03.jpg"}},
        {"the repeated hour", {{2, 30, 0}, {2, 30, 1}, {2, 30, 0}, {2, 30, 1}}, {},
         {"20261025_023000.jpg", "20261025_023000_01.jpg", "20261025_023001.jpg", "20261025_023001_01.jpg"}},
        {"a file already there", {{12, 0, 0}}, {"20261025_120000.jpg"},
         {"20261025_120000.jpg", "20261025_120000_01.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : photos()) QFile::remove(photos_dir + "/" + name);
        for (const QString& name : c.existing) {
            QFile file(photos_dir + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not a photo of this run");
        }
        const auto clock = use_set_clock();
        set_up_all_day("0");
        press(start_button());
        int taken = 0;
        for (const auto& [h, m, s] : c.times) {
            clock->set(h, m, s);
            ASSERT_TRUE(save_one(count_lines("Zapisywanie klatki...\n")));
            ++taken;
            // Each photo written before the clock moves on (or, before the fix, in place of another).
            ASSERT_TRUE(wait_until([&] { return photos().size() == static_cast<int>(c.existing.size()) + taken; }, 10s))
                << photos().join(",").toStdString();
        }
        press(stop_button());
        ASSERT_TRUE(wait_until([&] { return app->capture_loops_alive() == 0; }, 10s));
        EXPECT_EQ(photos(), c.names);
        for (const QString& name : c.existing) {
            QFile file(photos_dir + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "not a photo of this run");
        }
    }
}

TEST_F(Timelapse, OutsideTheWindowPassesLeaveTheHandOffAloneAndDayChangesTakeEffect) {
    use_stepping_clock(0);  // Monday 12:00:00
    set_up_all_day("0.1");
    for (const char* name : {"Pon", "Wt"}) day(QString::fromUtf8(name))->setChecked(false);
    hand_over(coloured_frame());
    press(start_button());
    QTest::qWait(500);
    EXPECT_TRUE(photos().isEmpty());
    // Ticking Monday while running counts from the next pass, and the frame is still there.
    day("Pon")->setChecked(true);
    ASSERT_TRUE(wait_until([&] { return photos().size() == 1; }, 3s));
    EXPECT_EQ(photos()[0], "20261214_120000.jpg");
    // Another window: not due at noon.
    choose_hours("08:00", "11:30");
    QTest::qWait(300);  // a pass with the new hours has begun
    hand_over(coloured_frame());
    QTest::qWait(500);
    EXPECT_TRUE(app->frame_queue().take().has_value());
}

TEST_F(Timelapse, StopThenStartWithinOneIntervalLeavesOnlyTheNewLoopTakingPhotos) {
    use_stepping_clock(1);  // distinct names for every photo
    set_up_all_day("4");
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] { hand_over(coloured_frame()); });
    feeder.start(50);
    QTest::qWait(100);

    press(start_button());
    ASSERT_TRUE(wait_until([&] { return photos().size() == 1; }, 5s));
    // The old loop's first pass has ended by now: its next would come within 4 s.
    const auto first = std::chrono::steady_clock::now();
    QTest::qWait(1500);
    press(stop_button());
    press(start_button());
    // The new loop's first photo comes at once; its next not before 4 s after the restart.
    ASSERT_TRUE(wait_until([&] { return photos().size() == 2; }, 3s));
    EXPECT_TRUE(wait_until([&] { return app->capture_loops_alive() == 1; }, 1s));
    while (std::chrono::steady_clock::now() - first < 4700ms) QTest::qWait(20);
    EXPECT_EQ(photos().size(), 2) << photos().join(",").toStdString();
    feeder.stop();
}

TEST_F(Timelapse, AMissingFolderTakesNoPhotoAndShowsNothing) {
    set_up_all_day("0.2");
    save_path_entry()->setText(photos_dir + "/nie-ma");
    hand_over(coloured_frame());
    press(start_button());
    ASSERT_TRUE(wait_until([&] { return console.text().find("Zapisywanie klatki...") != std::string::npos; }, 60s));
    QTest::qWait(300);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(QDir(photos_dir + "/nie-ma").exists());
    EXPECT_TRUE(photos().isEmpty());
    // The loop goes on.
    EXPECT_EQ(app->capture_loops_alive(), 1);
    EXPECT_TRUE(app->timelapse_running());
}

TEST_F(Timelapse, TheIntervalAndFolderAreFixedAtStart) {
    set_up_all_day("0.3");
    press(start_button());
    const QString other = folder.path() + "/inny";
    ASSERT_TRUE(QDir().mkpath(other));
    save_path_entry()->setText(other);
    interval_entry()->setText("x");
    hand_over(coloured_frame());
    ASSERT_TRUE(wait_until([&] { return photos().size() == 1; }, 3s));
    EXPECT_TRUE(QDir(other).entryList({"*.jpg"}, QDir::Files).isEmpty());
}

TEST_F(Timelapse, ClosingTheWindowEndsTheLoopAtOnce) {
    set_up_all_day("600");
    hand_over(coloured_frame());
    press(start_button());
    ASSERT_TRUE(wait_until([&] { return photos().size() == 1; }, 3s));
    const auto before = std::chrono::steady_clock::now();
    app->shutdown();
    master.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
}

TEST_F(Timelapse, PhotosOfTheSimulatedCameraAtHalfASecond) {
    CamsimProcess camera({.address = "127.0.9.10", .family = "Camhi", .password = "secret", .size = "640x360", .fps = 25, .extra_args = {}});
    ASSERT_TRUE(camera.start()) << camera.error();
    type_into(ip_entry(), "127.0.9.10");
    choose_family("Camhi");
    type_into(password_entry(), "secret");
    press_connect();
    ASSERT_TRUE(wait_until([&] { return app->display_stats().frames_shown > 0; }, 30s));

    set_up_all_day(".5");
    app->show_settings();
    press(start_button());
    // Up to two photos a second, each in a file of its own (the second of a second numbered).
    QTest::qWait(3200);
    press(stop_button());
    ASSERT_TRUE(wait_until([&] { return app->capture_loops_alive() == 0; }, 10s));
    const QStringList names = photos();
    const int saves = count_of(console.text(), "Zapisywanie klatki...\n");
    EXPECT_GE(saves, 4);
    EXPECT_LE(saves, 8);
    EXPECT_EQ(names.size(), saves) << names.join(",").toStdString();
    for (const QString& name : names) {
        const cv::Mat photo = cv::imread((photos_dir + "/" + name).toStdString());
        EXPECT_EQ(photo.cols, 1920) << name.toStdString();
        EXPECT_EQ(photo.rows, 1080);
    }
    // After a disconnect at most one more photo, of the last frame handed over.
    press_connect();
    const int after_disconnect = count_of(console.text(), "Zapisywanie klatki...\n");
    interval_entry()->setText("0");
    press(start_button());
    QTest::qWait(800);
    EXPECT_LE(count_of(console.text(), "Zapisywanie klatki...\n") - after_disconnect, 1);
}

}  // namespace

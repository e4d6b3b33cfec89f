// The movie and the recording through the window: widgets and cells, the dialogs, the
// progress display and the play question with the real ffmpeg, the recording of the
// simulated camera with Start and Stop, and closing the window while either runs.
#include <QFrame>
#include <QGridLayout>
#include <QProgressBar>
#include <QSignalSpy>

#include "camera/families.h"
#include "video/video_stream.h"
#include "camsim_process.h"
#include "media/recorder.h"
#include "media/segments.h"
#include "media_fixture.h"
#include "../media/media_test_support.h"

namespace kavrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "Kx7-Ukryte-Haslo";

class MovieWindow : public MediaFixture {
protected:
    QLabel* progress_label() { return widget<QLabel>("progress_label"); }
    QProgressBar* progress_bar() { return widget<QProgressBar>("progress_bar"); }
    std::vector<QString> opened;
    void SetUp() override {
        MediaFixture::SetUp();
        app->set_movie_opener([this](const QString& path) { opened.push_back(path); });
    }
};

// Where a widget stands in its parent's grid: row, column, column span.
std::tuple<int, int, int> cell(QWidget* w) {
    auto* grid = qobject_cast<QGridLayout*>(w->parentWidget()->layout());
    if (!grid) return {-1, -1, -1};
    int row = -1, column = -1, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(w), &row, &column, &rows, &columns);
    return {row, column, columns};
}

TEST_F(MovieWindow, WidgetsStandInTheTimelapseFrameAsSetUp) {
    app->show_settings();
    QFrame* timelapse_frame = app->timelapse_frame();
    auto* filmy_frame = widget<QFrame>("filmy_frame");
    EXPECT_EQ(create_movie_button()->text(), "Zrób Film");
    EXPECT_FALSE(create_movie_button()->isEnabled());
    EXPECT_EQ(progress_label()->text(), "Postęp: 0%");
    EXPECT_EQ(progress_bar()->value(), 0);
    EXPECT_EQ(progress_bar()->maximum(), 100);
    EXPECT_EQ(progress_bar()->width(), 200);
    EXPECT_EQ(widget<QLabel>("filmy_label")->text(), "Utwórz film");
    EXPECT_EQ(start_recording_button()->text(), "Nagrywaj");
    EXPECT_EQ(stop_recording_button()->text(), "Zatrzymaj nagranie");
    EXPECT_EQ(widget<QLabel>("segment_duration_label")->text(), "Długość pliku (w sek.):");
    EXPECT_EQ(segment_duration_entry()->text(), "300");
    for (const char* name : {"create_movie_button", "progress_label", "progress_bar", "filmy_label", "filmy_frame"})
        EXPECT_EQ(widget<QWidget>(name)->parentWidget(), timelapse_frame) << name;
    for (const char* name : {"start_recording_button", "stop_recording_button", "segment_duration_label",
                             "segment_duration_entry"}) {
        EXPECT_EQ(widget<QWidget>(name)->parentWidget(), filmy_frame) << name;
        EXPECT_TRUE(widget<QWidget>(name)->isVisible()) << name;
    }
    EXPECT_EQ(cell(progress_label()), std::make_tuple(3, 0, 1));
    EXPECT_EQ(cell(progress_bar()), std::make_tuple(3, 1, 1));
    EXPECT_EQ(cell(widget<QWidget>("filmy_label")), std::make_tuple(9, 1, 2));
    EXPECT_EQ(cell(filmy_frame), std::make_tuple(11, 1, 2));
    EXPECT_EQ(cell(start_recording_button()), std::make_tuple(11, 2, 1));
    EXPECT_EQ(cell(stop_recording_button()), std::make_tuple(12, 2, 1));
    EXPECT_EQ(cell(segment_duration_entry()), std::make_tuple(13, 3, 1));
    app->show_default_widgets();
    EXPECT_FALSE(create_movie_button()->isVisible());
    EXPECT_FALSE(filmy_frame->isVisible());
}

// The whole road: Stop enables the button, the chooser starts in the timelapse's folder,
// the photos become the movie while the window goes on, the bar shows ffmpeg's reports, and
// the question opens the movie. A second run starts from where the first one ended.
TEST_F(MovieWindow, FromTheButtonToThePlayedMovie) {
    make_photos(photos_dir, 30);
    set_up_inputs(photos_dir);
    start_and_stop_timelapse();
    ASSERT_TRUE(create_movie_button()->isEnabled());

    dialogs.folders = {photos_dir};
    dialogs.numbers = {10};
    dialogs.questions = {true};
    press(create_movie_button());
    // The button's action has returned with the run under way.
    EXPECT_EQ(app->movie_runs_under_way(), 1);
    ASSERT_TRUE(wait_until([&] { return !opened.empty(); }, 120s)) << console.text();

    const QString movie = QDir(photos_dir).filePath("timelapse.mp4");
    EXPECT_EQ(opened, std::vector<QString>{movie});
    EXPECT_EQ(probe(movie, "stream=nb_read_frames", true), "30");
    EXPECT_EQ(probe(movie, "stream=r_frame_rate"), "10/1");
    // ffmpeg's last report is the last frame's start, 2.90 s of 3 s.
    EXPECT_EQ(progress_label()->text(), "Postęp tworzenia filmu: 96%");
    EXPECT_EQ(progress_bar()->value(), 96);

    std::vector<SeenModal> folder_choosers, numbers, boxes;
    for (const SeenModal& m : dialogs.seen)
        (m.kind == "folder" ? folder_choosers : m.kind == "number" ? numbers : boxes).push_back(m);
    ASSERT_EQ(folder_choosers.size(), 1u);
    EXPECT_EQ(folder_choosers[0].directory, photos_dir);
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].title, "FPS");
    EXPECT_EQ(numbers[0].text, "Podaj liczbę klatek na sekundę:");
    EXPECT_EQ(numbers[0].minimum, 1);
    EXPECT_EQ(numbers[0].maximum, 60);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().title, "Odtwarzanie");
    EXPECT_EQ(boxes.back().text, "Czy chcesz odtworzyć film?");

    // One photo at 60 FPS elsewhere; answered No, so nothing is opened.
    QTemporaryDir other;
    make_photos(other.path(), 1);
    dialogs.folders = {other.path()};
    dialogs.numbers = {60};
    dialogs.questions = {false};
    press(create_movie_button());
    EXPECT_EQ(progress_label()->text(), "Postęp tworzenia filmu: 96%");
    ASSERT_TRUE(wait_until([&] { return app->movie_runs_under_way() == 0; }, 60s));
    QTest::qWait(100);
    EXPECT_EQ(progress_bar()->value(), 60);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(QFile::exists(other.filePath("timelapse.mp4")));
}

TEST_F(MovieWindow, CancelledDialogsAndNoPhotos) {
    QFile(photos_dir + "/A.JPG").open(QIODevice::WriteOnly);
    app->create_movie();  // chooser cancelled (no answer given)
    dialogs.folders = {std::nullopt, photos_dir, photos_dir};
    dialogs.numbers = {std::nullopt, 25};
    app->create_movie();  // chooser cancelled
    app->create_movie();  // number cancelled
    EXPECT_EQ(app->movie_runs_under_way(), 0);
    app->create_movie();  // only capitals
    ASSERT_TRUE(wait_until([&] { return app->movie_runs_under_way() == 0; }, 10s));
    QTest::qWait(100);
    int errors = 0;
    for (const SeenModal& m : dialogs.seen)
        if (m.kind == "box") {
            EXPECT_EQ(m.title, "Błąd");
            EXPECT_EQ(m.text, "Brak zdjęć do stworzenia filmu.");
            ++errors;
        }
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(QFile::exists(photos_dir + "/list.txt"));
    // Before any timelapse start the chooser has no starting folder of the timelapse.
    EXPECT_NE(dialogs.seen.front().directory, photos_dir);
}

TEST_F(MovieWindow, ClosingMidMovieLeavesNoFfmpegAndNoHalfMovie) {
    make_photos(photos_dir, 150, "1280x720");
    app->make_movie_thread(photos_dir, 5);
    ASSERT_TRUE(wait_until([&] { return progress_bar()->value() > 0; }, 60s));
    ASSERT_LT(progress_bar()->value(), 100);
    app->shutdown();
    EXPECT_EQ(app->movie_runs_under_way(), 0);
    EXPECT_FALSE(QFile::exists(photos_dir + "/timelapse.mp4"));
    EXPECT_NE(console.text().find("Tworzenie filmu przerwane przy zamykaniu programu"), std::string::npos);
}

class RecordingWindow : public MediaFixture {
protected:
    void connect_camera(const std::string& address) {
        camera = std::make_unique<CamsimProcess>(CamsimOptions{
            .address = address, .family = "Camhi", .password = kPassword, .size = "640x360", .fps = 25,
            .extra_args = {"--keyint", "25"}});
        ASSERT_TRUE(camera->start()) << camera->error();
        type_into(ip_entry(), QString::fromStdString(address));
        type_into(password_entry(), kPassword);
        choose_family("Camhi");
        press_connect();
        ASSERT_TRUE(wait_until([&] { return app->video_stream() && app->video_stream()->is_streaming(); }, 20s));
    }
    std::vector<media::SegmentFile> segments() {
        return media::list_segments(QFile::encodeName(photos_dir).toStdString());
    }
    int count(const std::string& line) {
        int n = 0;
        for (const std::string& l : lines_of(console.text())) n += l == line;
        return n;
    }
    std::unique_ptr<CamsimProcess> camera;
};

TEST_F(RecordingWindow, StartAndStopRecordTheCameraAndConvertTheNewestSegment) {
    connect_camera("127.0.10.20");
    set_up_inputs(photos_dir);
    app->show_settings();
    type_into(segment_duration_entry(), "1");
    press(start_recording_button());
    ASSERT_TRUE(app->recorder().recording()) << console.text();
    press(start_recording_button());
    EXPECT_EQ(count("Nagrywanie już trwa."), 1);
    ASSERT_TRUE(wait_until([&] { return segments().size() >= 3; }, 60s)) << console.text();

    // The recording has its own connection: disconnecting the picture does not end it.
    press_connect();
    EXPECT_EQ(app->video_stream(), nullptr);
    QTest::qWait(1200);
    EXPECT_TRUE(app->recorder().recording());

    QSignalSpy done(&app->recorder(), &media::Recorder::stop_finished);
    press(stop_recording_button());
    ASSERT_TRUE(wait_until([&] { return !done.isEmpty(); }, 30s));
    const int inactive_before = count("Proces nagrywania nie jest aktywny lub już został zatrzymany.");
    press(stop_recording_button());

    // ffmpeg may open one more segment while it ends: the newest is the one left at the end,
    // so the converted file follows every segment still there.
    const std::vector<media::SegmentFile> left = segments();
    std::string newest;
    for (int n = 0; n < 1000 && newest.empty(); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/live_recording_%03d.mkv", n);
        const std::string candidate = QFile::encodeName(photos_dir).toStdString() + name;
        if (QFile::exists(QFile::decodeName(media::mp4_path_for(candidate).c_str()))) newest = candidate;
    }
    ASSERT_FALSE(newest.empty()) << "no converted segment";
    for (const media::SegmentFile& segment : left) EXPECT_LT(segment.path, newest) << "a newer segment stayed .mkv";
    const std::string mp4 = media::mp4_path_for(newest);
    EXPECT_EQ(count("Rozpoczęto nagrywanie"), 1);
    EXPECT_EQ(count("Konwersja " + newest + " do " + mp4 + " zakończona sukcesem."), 1) << console.text();
    EXPECT_EQ(count("Proces nagrywania nie jest aktywny lub już został zatrzymany."), inactive_before + 1);
    EXPECT_EQ(read_errors(QFile::decodeName(mp4.c_str())), "");
    EXPECT_EQ(console.text().find(kPassword), std::string::npos);
    EXPECT_TRUE(dialogs.seen.empty());
}

TEST_F(RecordingWindow, StartChecksTheTimelapseInputsAndNeedsAStream) {
    // No day ticked: the timelapse's box, although the recording does not use the days.
    save_path_entry()->setText(photos_dir);
    press(start_recording_button());
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].title, "Błąd");
    EXPECT_EQ(dialogs.seen[0].text, "Proszę wybrać przynajmniej jeden dzień tygodnia.");
    // Every input set, but no camera connected: no process, no box, no line.
    set_up_inputs(photos_dir);
    press(start_recording_button());
    EXPECT_EQ(app->recorder().record_process(), nullptr);
    EXPECT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(console.text().find("nagrywania"), std::string::npos);
}

TEST_F(RecordingWindow, ClosingTheWindowEndsTheRecordingWithItsLastSegmentConverted) {
    connect_camera("127.0.10.21");
    set_up_inputs(photos_dir);
    type_into(segment_duration_entry(), "1");
    press(start_recording_button());
    ASSERT_TRUE(wait_until([&] { return segments().size() >= 2; }, 60s)) << console.text();
    const std::string newest = *media::newest_segment(segments());
    app->shutdown();
    ASSERT_NE(app->recorder().record_process(), nullptr);
    EXPECT_EQ(app->recorder().record_process()->state(), QProcess::NotRunning);
    const QString mp4 = QFile::decodeName(media::mp4_path_for(newest).c_str());
    EXPECT_TRUE(QFile::exists(mp4)) << console.text();
    EXPECT_EQ(read_errors(mp4), "");
}

}  // namespace
}  // namespace kavrel::testing

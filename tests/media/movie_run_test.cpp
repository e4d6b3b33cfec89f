// Movie runs with the real ffmpeg: photos counted and listed, the old movie replaced, the
// frame count and rate of the result, progress, and the failures on the console.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "media/concat_list.h"
#include "media/movie_run.h"
#include "media_test_support.h"
#include "qt_wait.h"
#include "stdout_capture.h"

namespace kavrel::testing {
namespace {

using media::MovieRun;
using namespace std::chrono_literals;

std::string read_all(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct Outcome {
    std::vector<int> progress;
    std::vector<QString> ready;
    int no_photos = 0;
    bool ended = false;
    int ffmpegs = 0;  // processes the run started
};

Outcome run_movie(const QString& folder, int fps, std::chrono::milliseconds timeout = 120s) {
    Outcome outcome;
    MovieRun run(folder, fps);
    QObject::connect(&run, &MovieRun::progress, [&](int p) { outcome.progress.push_back(p); });
    QObject::connect(&run, &MovieRun::movie_ready, [&](const QString& path) { outcome.ready.push_back(path); });
    QObject::connect(&run, &MovieRun::no_photos, [&] { ++outcome.no_photos; });
    QObject::connect(&run, &MovieRun::ended, [&] { outcome.ended = true; });
    run.start();
    EXPECT_TRUE(wait_until([&] { return outcome.ended; }, timeout));
    outcome.ffmpegs = static_cast<int>(run.findChildren<QProcess*>().size());
    return outcome;
}

struct stat stat_of(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// The state letter of /proc/PID/stat ('T' when stopped).
char process_state(qint64 pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Holds a process still (SIGSTOP) until the end of the scope, whatever the test's outcome.
// A process already gone has no id (0): kill(0, ...) would stop this test's whole process group.
class HeldStill {
public:
    explicit HeldStill(qint64 pid) : pid_(static_cast<pid_t>(pid)) {
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~HeldStill() { let_go(); }
    void let_go() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_;
};

// A folder name with blanks and single quotes: the list must still name every photo.
TEST(MovieRun, PhotosInAQuotedFolderBecomeTheMovieReplacingTheOldOne) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("Kamera 'ogród' it's");
    ASSERT_TRUE(QDir().mkpath(folder));
    make_photos(folder, 30);
    make_photos(folder, 3, "320x240", "CAPS_");  // renamed below to end in capitals
    for (const QString& name : QDir(folder).entryList({"CAPS_*.jpg"})) {
        const QString upper = name.left(name.size() - 4) + ".JPG";
        ASSERT_TRUE(QFile::rename(QDir(folder).filePath(name), QDir(folder).filePath(upper)));
    }
    write_file(QDir(folder).filePath("notatki.txt"), "x");
    write_file(QDir(folder).filePath("timelapse.mp4"), "an old movie, no longer wanted");
    write_file(QDir(folder).filePath("list.txt"), "file 'stale.jpg'\nfile 'stale2.jpg'\n");

    const Outcome outcome = run_movie(folder, 10);

    const QString movie = QDir(folder).filePath("timelapse.mp4");
    ASSERT_EQ(outcome.ready.size(), 1u);
    EXPECT_EQ(outcome.ready[0], movie);
    EXPECT_EQ(probe(movie, "stream=nb_read_frames", true), "30");
    EXPECT_EQ(probe(movie, "stream=r_frame_rate"), "10/1");
    EXPECT_EQ(probe(movie, "stream=codec_name"), "h264");

    std::vector<std::string> photos;
    for (int i = 1; i <= 30; ++i)
        photos.push_back(QFile::encodeName(folder).toStdString() + "/20240101_" +
                         QString("%1").arg(i, 4, 10, QChar('0')).toStdString() + ".jpg");
    EXPECT_EQ(read_all(QDir(folder).filePath("list.txt")), media::concat_list_text(photos));

    // Progress only grows, and ends at ffmpeg's last report: the last frame starts at 2.9 s of 3 s.
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    EXPECT_EQ(outcome.progress.back(), 96);
}

// ffmpeg takes a .jpg path holding a number pattern ("%d", "%03d") for a numbered image
// sequence: a movie in such a folder looked for "cam0", "cam1", ... instead of its photos and
// failed. Other % signs were always plain.
TEST(MovieRun, FoldersWithPercentSignsInTheirNames) {
    QTemporaryDir tmp, source;
    // Made elsewhere: ffmpeg's own photo names are a template too.
    make_photos(source.path(), 4);
    const QStringList photos = QDir(source.path()).entryList({"*.jpg"});
    for (const char* name : {"100%", "cam%d", "x%03d", "a%%b", "zwykły"}) {
        SCOPED_TRACE(name);
        const QString folder = tmp.filePath(QString::fromUtf8(name));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& photo : photos)
            ASSERT_TRUE(QFile::copy(QDir(source.path()).filePath(photo), QDir(folder).filePath(photo)));
        StdoutCapture console;
        const Outcome outcome = run_movie(folder, 10);
        ASSERT_EQ(outcome.ready.size(), 1u) << console.text();
        EXPECT_EQ(outcome.ready[0], QDir(folder).filePath("timelapse.mp4"));
        EXPECT_EQ(probe(outcome.ready[0], "stream=nb_read_frames", true), "4");
    }
}

// The edge case of one photo at 60 FPS: ffmpeg reports 00:00:00.01 of the 1/60 s expected.
TEST(MovieRun, OnePhotoAtSixtyFramesPerSecond) {
    QTemporaryDir tmp;
    make_photos(tmp.path(), 1);
    const Outcome outcome = run_movie(tmp.path(), 60);
    ASSERT_EQ(outcome.ready.size(), 1u);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.back(), 60);
    EXPECT_EQ(probe(tmp.filePath("timelapse.mp4"), "stream=r_frame_rate"), "60/1");
}

TEST(MovieRun, PhotosEndingInCapitalsAreNoPhotos) {
    QTemporaryDir tmp;
    write_file(tmp.filePath("A.JPG"), "x");
    write_file(tmp.filePath("B.Jpg"), "x");
    StdoutCapture console;
    const Outcome outcome = run_movie(tmp.path(), 25);
    EXPECT_EQ(outcome.no_photos, 1);
    EXPECT_TRUE(outcome.ready.empty());
    EXPECT_FALSE(QFile::exists(tmp.filePath("list.txt")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("timelapse.mp4")));
}

TEST(MovieRun, FfmpegFailingIsReportedWithTheCommandAndStatus) {
    QTemporaryDir tmp;
    write_file(tmp.filePath("20240101_000000.jpg"), "not a picture");
    StdoutCapture console;
    const Outcome outcome = run_movie(tmp.path(), 25);
    EXPECT_TRUE(outcome.ready.empty());
    const std::string dir = QFile::encodeName(tmp.path()).toStdString();
    EXPECT_TRUE(has_line(console.text(), "Błąd podczas tworzenia filmu: polecenie 'ffmpeg -y -r 25 -f concat -safe 0 -i " +
                                             dir + "/list.txt -c:v libx264 -crf 18 -preset ultrafast -r 25 " + dir +
                                             "/timelapse.mp4' zakończyło się kodem 1"))
        << console.text();
}

// A line feed in a photo's name once ended its line of the list and made the rest of the
// name a directive: ffmpeg stopped at that entry, exited with 0, and the short movie was
// reported ready. Now the photo is left out, named escaped, and every other photo is in.
TEST(MovieRun, PhotosWhoseNamesHoldLineBreaksAreLeftOutAndNamed) {
    QTemporaryDir tmp;
    make_photos(tmp.path(), 6);
    const std::string dir = QFile::encodeName(tmp.path()).toStdString();
    // Sorted between 0002 and 0003; the rest of the name reads as a comment of the list.
    ASSERT_EQ(std::rename((dir + "/20240101_0003.jpg").c_str(), (dir + "/20240101_0002x\n#.jpg").c_str()), 0);
    ASSERT_EQ(std::rename((dir + "/20240101_0005.jpg").c_str(), (dir + "/20240101_0004x\r.jpg").c_str()), 0);
    StdoutCapture console;
    const Outcome outcome = run_movie(tmp.path(), 10);
    ASSERT_EQ(outcome.ready.size(), 1u) << console.text();
    EXPECT_EQ(probe(tmp.filePath("timelapse.mp4"), "stream=nb_read_frames", true), "4");
    const std::string list = read_all(tmp.filePath("list.txt"));
    EXPECT_EQ(list, media::concat_list_text({dir + "/20240101_0001.jpg", dir + "/20240101_0002.jpg",
                                             dir + "/20240101_0004.jpg", dir + "/20240101_0006.jpg"}));
    const std::string left_out = "Pominięto zdjęcie, którego nazwa zawiera znak końca wiersza: ";
    EXPECT_TRUE(has_line(console.text(), left_out + "\"20240101_0002x\\n#.jpg\"")) << console.text();
    EXPECT_TRUE(has_line(console.text(), left_out + "\"20240101_0004x\\r.jpg\"")) << console.text();
    // The photos' progress ends at the last one's start: 0.3 s of 0.4 s.
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.back(), 75);
}

// ffmpeg ends the list at an entry it cannot open and still exits with 0; the movie lacks the
// rest, so it is a failure on the console, not a movie ready to play.
TEST(MovieRun, AMovieShortOfItsListedPhotosIsAFailure) {
    QTemporaryDir tmp;
    make_photos(tmp.path(), 5);
    const std::string dir = QFile::encodeName(tmp.path()).toStdString();
    ASSERT_EQ(std::remove((dir + "/20240101_0003.jpg").c_str()), 0);
    ASSERT_EQ(symlink("nie-ma.jpg", (dir + "/20240101_0003.jpg").c_str()), 0);
    StdoutCapture console;
    const Outcome outcome = run_movie(tmp.path(), 25);
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.ready.empty());
    EXPECT_TRUE(has_line(console.text(), "Błąd podczas tworzenia filmu: polecenie 'ffmpeg -y -r 25 -f concat -safe 0 -i " +
                                             dir + "/list.txt -c:v libx264 -crf 18 -preset ultrafast -r 25 " + dir +
                                             "/timelapse.mp4' zakończyło się kodem 0, ale film ma 2 z 5 zdjęć"))
        << console.text();
}

// A second run into a folder whose movie was still being made removed the file the first
// ffmpeg was writing and began its own under the same name; the first then reported its movie
// ready under that name, and its own was lost. Now a second run there ends before it writes
// anything, however the folder is spelled, while a run into another folder goes on beside it.
TEST(MovieRun, ASecondRunIntoAFolderWhoseMovieIsUnderWayEndsBeforeItsFfmpeg) {
    QTemporaryDir tmp, elsewhere;
    const QString folder = tmp.filePath("zdjęcia");
    ASSERT_TRUE(QDir().mkpath(folder));
    make_photos(folder, 150, "1280x720");
    make_photos(elsewhere.path(), 3);
    ASSERT_TRUE(QFile::link(folder, tmp.filePath("skrót")));
    const QString movie = QDir(folder).filePath("timelapse.mp4");
    const QString list = QDir(folder).filePath("list.txt");
    StdoutCapture console;

    MovieRun first(folder, 5);
    std::vector<int> progress;
    std::vector<QString> ready;
    bool ended = false;
    // Held still at its first progress, within the signal, so it is under way however loaded the
    // machine is: a poll afterwards may come when its ffmpeg has already finished.
    QProcess* ffmpeg = nullptr;
    std::optional<HeldStill> held;
    QObject::connect(&first, &MovieRun::progress, [&](int p) {
        progress.push_back(p);
        if (held || p <= 0 || p >= 100) return;
        ffmpeg = first.findChild<QProcess*>();
        if (ffmpeg && ffmpeg->processId() > 0) held.emplace(ffmpeg->processId());
    });
    QObject::connect(&first, &MovieRun::movie_ready, [&](const QString& path) { ready.push_back(path); });
    QObject::connect(&first, &MovieRun::ended, [&] { ended = true; });
    first.start();
    ASSERT_TRUE(wait_until([&] { return held.has_value() || ended; }, 60s)) << console.text();
    ASSERT_TRUE(held.has_value()) << "the movie ended without a progress under way: " << console.text();
    ASSERT_TRUE(wait_until([&] { return process_state(ffmpeg->processId()) == 'T'; }, 5s));
    ASSERT_LT(progress.back(), 100);
    const struct stat movie_before = stat_of(movie), list_before = stat_of(list);

    for (const QString& spelling : {folder, folder + "/", tmp.path() + "/./zdjęcia", tmp.filePath("skrót")}) {
        SCOPED_TRACE(spelling.toStdString());
        const Outcome second = run_movie(spelling, 25, 60s);
        EXPECT_TRUE(second.ended);
        EXPECT_EQ(second.ffmpegs, 0);
        EXPECT_TRUE(second.ready.empty());
        EXPECT_TRUE(has_line(console.text(), "Błąd podczas przygotowania filmu: w folderze " +
                                                 QFile::encodeName(spelling).toStdString() +
                                                 " trwa już tworzenie filmu"))
            << console.text();
    }
    // Neither the movie being written nor the list its ffmpeg read was touched.
    EXPECT_EQ(stat_of(movie).st_ino, movie_before.st_ino);
    const struct stat list_after = stat_of(list);
    EXPECT_EQ(list_after.st_mtim.tv_sec, list_before.st_mtim.tv_sec);
    EXPECT_EQ(list_after.st_mtim.tv_nsec, list_before.st_mtim.tv_nsec);

    const Outcome other = run_movie(elsewhere.path(), 25);
    ASSERT_EQ(other.ready.size(), 1u) << console.text();
    EXPECT_EQ(probe(other.ready[0], "stream=nb_read_frames", true), "3");

    held->let_go();
    ASSERT_TRUE(wait_until([&] { return ended; }, 120s)) << console.text();
    ASSERT_EQ(ready, std::vector<QString>{movie}) << console.text();
    // The file the ready signal names is the one the first ffmpeg wrote, whole.
    EXPECT_EQ(stat_of(movie).st_ino, movie_before.st_ino);
    EXPECT_EQ(probe(movie, "stream=nb_read_frames", true), "150");
    EXPECT_EQ(read_errors(movie), "");

    // Once it has ended, the folder takes a new run.
    const Outcome again = run_movie(folder + "/", 25);
    EXPECT_EQ(again.ready.size(), 1u) << console.text();
}

TEST(MovieRun, FfmpegMissingFromTheSearchPath) {
    QTemporaryDir tmp, empty;
    make_photos(tmp.path(), 2);
    StdoutCapture console;
    Outcome outcome;
    {
        ScopedPath path(QFile::encodeName(empty.path()));
        outcome = run_movie(tmp.path(), 25);
    }
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.ready.empty());
    EXPECT_NE(console.text().find("Błąd podczas tworzenia filmu: nie można uruchomić ffmpeg: "), std::string::npos)
        << console.text();
    EXPECT_TRUE(QFile::exists(tmp.filePath("list.txt")));
}

TEST(MovieRun, ClosingMidMovieEndsFfmpegAndRemovesTheUnfinishedMovie) {
    QTemporaryDir tmp;
    make_photos(tmp.path(), 150, "1280x720");
    StdoutCapture console;
    MovieRun run(tmp.path(), 5);
    std::vector<int> progress;
    QObject::connect(&run, &MovieRun::progress, [&](int p) { progress.push_back(p); });
    run.start();
    ASSERT_TRUE(wait_until([&] { return !progress.empty() && progress.back() > 0; }, 60s));
    ASSERT_LT(progress.back(), 100);
    const auto before = std::chrono::steady_clock::now();
    run.abandon(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_TRUE(run.has_ended());
    EXPECT_FALSE(QFile::exists(tmp.filePath("timelapse.mp4")));
    EXPECT_TRUE(has_line(console.text(), "Tworzenie filmu przerwane przy zamykaniu programu; niedokończony plik " +
                                             QFile::encodeName(tmp.filePath("timelapse.mp4")).toStdString() +
                                             " usunięty."))
        << console.text();
    // Nothing of the run is left writing.
    EXPECT_TRUE(run.findChildren<QProcess*>().empty() ||
                run.findChild<QProcess*>()->state() == QProcess::NotRunning);
}

}  // namespace
}  // namespace kavrel::testing

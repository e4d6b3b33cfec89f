// Live recording with the real ffmpeg from the simulated camera: segments, the stop and the
// conversion of the newest segment, the failures, and the password kept off the console.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <time.h>

#include "camera/families.h"
#include "camsim_process.h"
#include "media/recorder.h"
#include "media/segments.h"
#include "media_test_support.h"
#include "qt_wait.h"
#include "stdout_capture.h"

namespace kavrel::testing {
namespace {

using media::Recorder;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Zx9-Kavrel-Tajne";
constexpr const char* kNotActive = "Proces nagrywania nie jest aktywny lub już został zatrzymany.";

std::int64_t wall_clock_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class RecorderTest : public ::testing::Test {
protected:
    // A small picture with a key frame every second, so one-second segments can be cut.
    void start_camera(const std::string& address, const std::string& password = kPassword) {
        camera = std::make_unique<CamsimProcess>(CamsimOptions{
            .address = address, .family = "Camhi", .password = password, .size = "640x360", .fps = 25,
            .extra_args = {"--keyint", "25"}});
        ASSERT_TRUE(camera->start()) << camera->error();
        url = *generate_rtsp_url("Camhi", address, kPassword);
        // The camera's first session also starts its encoder; one picture taken first keeps
        // that wait out of the recording under test.
        if (password == kPassword)
            run_tool("ffmpeg", {"-v", "error", "-rtsp_transport", "tcp", "-timeout", "20000000", "-i",
                                QString::fromStdString(url), "-frames:v", "1", "-f", "null", "-"},
                     30000);
    }
    std::string folder() const { return QFile::encodeName(tmp.path()).toStdString(); }
    std::vector<media::SegmentFile> segments() const { return media::list_segments(folder()); }
    bool wait_for_segments(std::size_t n) {
        return wait_until([&] { return segments().size() >= n; }, 60s);
    }
    bool stop_and_wait(const std::string& at) {
        QSignalSpy done(&recorder, &Recorder::stop_finished);
        recorder.stop_recording(at);
        return wait_until([&] { return !done.isEmpty(); }, 30s);
    }

    QTemporaryDir tmp;
    std::unique_ptr<CamsimProcess> camera;
    std::string url;
    Recorder recorder;
};

TEST_F(RecorderTest, SegmentsThenStopConvertsTheNewestWholeAndLeavesTheOthers) {
    start_camera("127.0.10.1");
    StdoutCapture console;
    recorder.start_recording(url, "1", folder());
    ASSERT_TRUE(recorder.recording());
    QProcess* const first = recorder.record_process();
    // What every local user sees of it: no password in its arguments or anywhere else there.
    const QString proc = "/proc/" + QString::number(first->processId());
    // Qt reports the start when the exec closes its pipe; the kernel fills in the new image's
    // arguments and environment a moment later.
    ASSERT_TRUE(wait_until([&] {
        QFile cmdline(proc + "/cmdline");
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("pipe:0");
    }, 10s)) << "ffmpeg's arguments never appeared";
    for (const char* part : {"/cmdline", "/environ"}) {
        QFile file(proc + part);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << part;
        const QByteArray text = file.readAll();
        EXPECT_FALSE(text.isEmpty()) << part;
        EXPECT_FALSE(text.contains(kPassword)) << part;
        if (QByteArray(part) == "/cmdline") {
            EXPECT_TRUE(text.contains("pipe:0")) << text.toStdString();
        }
    }
    // At most one recording: a second Start starts nothing.
    recorder.start_recording(url, "1", folder());
    EXPECT_EQ(recorder.record_process(), first);
    ASSERT_TRUE(wait_for_segments(4)) << console.text();

    std::optional<std::string> newest;
    std::int64_t born = 0;
    std::int64_t stopped = 0;
    // Stop well inside the newest segment; should a loaded machine reach the next one meanwhile,
    // look again.
    for (int look = 0; look < 5; ++look) {
        newest = media::newest_segment(segments());
        ASSERT_TRUE(newest);
        // When that segment was begun (its birth time), to compare with what the MP4 holds.
        born = QFileInfo(QFile::decodeName(newest->c_str())).birthTime().toMSecsSinceEpoch() * 1'000'000;
        ASSERT_GT(born, 0);
        QTest::qWait(700);
        stopped = wall_clock_ns();
        if (media::newest_segment(segments()) == newest) break;
    }
    QSignalSpy done(&recorder, &Recorder::stop_finished);
    recorder.stop_recording(folder());
    // Stop twice: the second, while the first is still finishing, and once it is over.
    recorder.stop_recording(folder());
    ASSERT_TRUE(wait_until([&] { return !done.isEmpty(); }, 30s)) << console.text();
    recorder.stop_recording(folder());

    const std::string mp4 = media::mp4_path_for(*newest);
    const std::string text = console.text();
    const int started = line_index(text, "Rozpoczęto nagrywanie");
    const int trying = line_index(text, "Próba zatrzymania nagrywania...");
    const int stopped_line = line_index(text, "Nagrywanie zatrzymane pomyślnie.");
    const int converted = line_index(text, "Konwersja " + *newest + " do " + mp4 + " zakończona sukcesem.");
    EXPECT_TRUE(started >= 0 && started < trying && trying < stopped_line && stopped_line < converted) << text;
    EXPECT_TRUE(has_line(text, "Nagrywanie już trwa.")) << text;
    int not_active = 0;
    for (const std::string& line : lines_of(text)) not_active += line == kNotActive;
    EXPECT_EQ(not_active, 2) << text;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    EXPECT_TRUE(has_line(text, "FFmpeg Error: Input #0, concat, from 'pipe:0':")) << text;

    // The newest became a whole MP4 as long as it had been written; the others stay .mkv.
    EXPECT_FALSE(QFile::exists(QFile::decodeName(newest->c_str())));
    const QString mp4_path = QFile::decodeName(mp4.c_str());
    ASSERT_TRUE(QFile::exists(mp4_path));
    EXPECT_EQ(read_errors(mp4_path), "");
    const double duration = std::stod(probe(mp4_path, "format=duration"));
    const double written = static_cast<double>(stopped - born) / 1e9;
    EXPECT_NEAR(duration, written, 0.5) << "segment written for " << written << " s";
    const int frames = std::stoi(probe(mp4_path, "stream=nb_read_frames", true));
    EXPECT_NEAR(frames, duration * 25, 3);
    EXPECT_GE(segments().size(), 3u);
    for (const auto& s : segments()) EXPECT_NE(s.path, *newest);
    EXPECT_EQ(QDir(tmp.path()).entryList({"*.mp4"}).size(), 1);
}

// The address as typed, leading zeros kept; ffmpeg would read 014 as octal (127.0.26.12).
TEST_F(RecorderTest, RecordsFromAnAddressTypedWithLeadingZeros) {
    start_camera("127.0.26.14");
    url = *generate_rtsp_url("Camhi", "127.0.26.014", kPassword);
    StdoutCapture console;
    recorder.start_recording(url, "1", folder());
    ASSERT_TRUE(wait_for_segments(2)) << console.text();
    const std::optional<std::string> newest = media::newest_segment(segments());
    ASSERT_TRUE(newest);
    ASSERT_TRUE(stop_and_wait(folder()));
    const std::string text = console.text();
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    const QString mp4 = QFile::decodeName(media::mp4_path_for(*newest).c_str());
    ASSERT_TRUE(QFile::exists(mp4)) << text;
    EXPECT_EQ(read_errors(mp4), "");
    EXPECT_GT(std::stoi(probe(mp4, "stream=nb_read_frames", true)), 0);
}

// The camera answers nothing but 401 with a wrong password; ffmpeg then names the address it
// read from the pipe in its complaints, which reach the console masked.
TEST_F(RecorderTest, PasswordNeverOnTheConsoleWhenTheCameraRefusesIt) {
    start_camera("127.0.10.2", "inna-haslo");
    StdoutCapture console;
    recorder.start_recording(url, "300", folder());
    ASSERT_TRUE(wait_until([&] { return !recorder.recording(); }, 30s));
    const std::string text = console.text();
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    EXPECT_NE(text.find("] Impossible to open 'rtsp://admin:***@127.0.10.2:554/11'"), std::string::npos) << text;
    EXPECT_TRUE(has_line(text, "FFmpeg Error: pipe:0: Server returned 401 Unauthorized (authorization failed)"))
        << text;
}

// ffmpeg refuses the length once it has the stream, and ends by itself: a Stop then
// converts nothing.
TEST_F(RecorderTest, RefusedSegmentLengthEndsByItselfAndStopConvertsNothing) {
    start_camera("127.0.10.3");
    StdoutCapture console;
    recorder.start_recording(url, "pięć", folder());
    EXPECT_TRUE(has_line(console.text(), "Rozpoczęto nagrywanie"));
    ASSERT_TRUE(wait_until([&] { return !recorder.recording(); }, 30s));
    recorder.stop_recording(folder());
    const std::string text = console.text();
    EXPECT_NE(text.find("FFmpeg Error: [(stream) segment muxer @ "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("] Error setting option segment_time to value pięć."), std::string::npos) << text;
    EXPECT_TRUE(has_line(text, kNotActive)) << text;
    EXPECT_EQ(text.find("Konwersja"), std::string::npos);
    EXPECT_FALSE(recorder.stopping());
    EXPECT_TRUE(QDir(tmp.path()).entryList({"*.mp4"}).empty());
}

// The stop looks in the folder named at the stop: an empty one fails the stop, one holding
// a segment ffmpeg cannot read fails the conversion and keeps it.
TEST_F(RecorderTest, StopLooksInTheFolderNamedNow) {
    start_camera("127.0.10.4");
    QTemporaryDir empty, broken;
    const std::string bogus = QFile::encodeName(broken.filePath("live_recording_007.mkv")).toStdString();
    {
        QFile file(QFile::decodeName(bogus.c_str()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a Matroska file");
    }
    StdoutCapture console;
    recorder.start_recording(url, "1", folder());
    ASSERT_TRUE(wait_for_segments(1));
    ASSERT_TRUE(stop_and_wait(QFile::encodeName(empty.path()).toStdString()));
    std::string text = console.text();
    EXPECT_TRUE(has_line(text, "Błąd podczas zatrzymywania nagrywania: w folderze " +
                                   QFile::encodeName(empty.path()).toStdString() +
                                   " nie ma pliku live_recording_*.mkv"))
        << text;
    EXPECT_TRUE(has_line(text, "Nagrywanie zakończone wymuszenie.")) << text;
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(QDir(tmp.path()).entryList({"*.mp4"}).empty());

    recorder.start_recording(url, "1", folder());
    ASSERT_TRUE(recorder.recording());
    QTest::qWait(1000);
    ASSERT_TRUE(stop_and_wait(QFile::encodeName(broken.path()).toStdString()));
    text = console.text();
    const std::string mp4 = media::mp4_path_for(bogus);
    EXPECT_TRUE(has_line(text, "Błąd podczas konwersji: polecenie 'ffmpeg -i " + bogus + " -c copy -y " + mp4 +
                                   "' zakończyło się kodem 1"))
        << text;
    EXPECT_TRUE(QFile::exists(QFile::decodeName(bogus.c_str())));
}

// Leftovers of a longer, older recording: the new one rewrites 000, 001, ... in place (their
// creation times stay the old ones), and Stop must convert the segment it was writing.
TEST_F(RecorderTest, SecondRecordingIntoTheSameFolderConvertsItsOwnNewestSegment) {
    for (int i = 0; i <= 5; ++i) {
        QFile old(tmp.filePath(QString("live_recording_%1.mkv").arg(i, 3, 10, QChar('0'))));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("segment of an older recording");
        old.close();
        QTest::qWait(20);
    }
    start_camera("127.0.10.8");
    StdoutCapture console;
    recorder.start_recording(url, "1", folder());
    ASSERT_TRUE(wait_until([&] { return QFileInfo(tmp.filePath("live_recording_001.mkv")).size() > 1000; }, 60s))
        << console.text();
    ASSERT_TRUE(stop_and_wait(folder()));
    // The last file this recording touched is its highest number whose content is no longer
    // the old one (a loaded machine may reach 002 or later between the look and Stop).
    std::string newest;
    for (int i = 0; i <= 5; ++i) {
        const QString name = tmp.filePath(QString("live_recording_%1.mkv").arg(i, 3, 10, QChar('0')));
        if (QFileInfo(name).size() != 29) newest = QFile::encodeName(name).toStdString();
    }
    ASSERT_NE(newest, "");
    ASSERT_NE(newest, folder() + "/live_recording_005.mkv");
    const std::string text = console.text();
    EXPECT_TRUE(has_line(text, "Konwersja " + newest + " do " + media::mp4_path_for(newest) +
                                   " zakończona sukcesem."))
        << text;
    EXPECT_EQ(read_errors(QFile::decodeName(media::mp4_path_for(newest).c_str())), "");
    EXPECT_EQ(QFileInfo(tmp.filePath("live_recording_005.mkv")).size(), 29);
}

// The segment muxer reads its whole output path as a number template. A % in the folder's
// name made ffmpeg refuse the template ("100%", "cam%d") after "Rozpoczęto nagrywanie", or
// turned "%%" into "%" and so wrote into another folder, where Stop did not look.
TEST_F(RecorderTest, FoldersWithPercentSignsGetTheSegmentsAndTheConversion) {
    start_camera("127.0.10.10");
    struct Case {
        const char* folder;
        const char* misread;  // the folder ffmpeg would take the name for, made so it could write there
    };
    const Case cases[] = {{"100%", nullptr}, {"cam%d", nullptr}, {"a%%b", "a%b"}, {"zwykły", nullptr}};
    // One row's failure ends that row only.
    const auto record_in = [&](const Case& c) {
        const QString dir = tmp.filePath(QString::fromUtf8(c.folder));
        ASSERT_TRUE(QDir().mkpath(dir));
        if (c.misread) {
            ASSERT_TRUE(QDir().mkpath(tmp.filePath(c.misread)));
        }
        const std::string at = QFile::encodeName(dir).toStdString();
        const std::string misread = c.misread ? QFile::encodeName(tmp.filePath(c.misread)).toStdString() : "";
        StdoutCapture console;
        recorder.start_recording(url, "1", at);
        ASSERT_TRUE(wait_until([&] {
            return media::list_segments(at).size() >= 2 || !recorder.recording() ||
                   (c.misread && !media::list_segments(misread).empty());
        }, 60s));
        ASSERT_TRUE(recorder.recording()) << console.text();
        ASSERT_TRUE(stop_and_wait(at)) << console.text();
        if (c.misread) {
            EXPECT_TRUE(media::list_segments(misread).empty());
        }

        // The one conversion line names a segment of the typed folder and its MP4 beside it.
        const std::string head = "Konwersja " + at + "/live_recording_", tail = " zakończona sukcesem.";
        std::string segment, mp4;
        for (const std::string& line : lines_of(console.text()))
            if (line.starts_with(head) && line.ends_with(tail)) {
                const std::size_t to = line.find(" do ", head.size());
                ASSERT_NE(to, std::string::npos) << line;
                segment = line.substr(10, to - 10);
                mp4 = line.substr(to + 4, line.size() - tail.size() - to - 4);
            }
        ASSERT_FALSE(segment.empty()) << console.text();
        EXPECT_EQ(mp4, media::mp4_path_for(segment));
        EXPECT_FALSE(QFile::exists(QFile::decodeName(segment.c_str())));
        EXPECT_EQ(read_errors(QFile::decodeName(mp4.c_str())), "");
        EXPECT_FALSE(media::list_segments(at).empty());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        record_in(c);
    }
}

TEST_F(RecorderTest, ClosingWhileRecordingStopsAndConvertsBeforeReturning) {
    start_camera("127.0.10.5");
    StdoutCapture console;
    recorder.start_recording(url, "1", folder());
    ASSERT_TRUE(wait_for_segments(2));
    const std::optional<std::string> newest = media::newest_segment(segments());
    ASSERT_TRUE(newest);
    recorder.finish_for_exit(folder());
    EXPECT_FALSE(recorder.recording());
    EXPECT_FALSE(recorder.stopping());
    const QString mp4 = QFile::decodeName(media::mp4_path_for(*newest).c_str());
    EXPECT_TRUE(QFile::exists(mp4)) << console.text();
    EXPECT_EQ(read_errors(mp4), "");
}

// Closing during a recording whose conversion cannot start: the stand-in ffmpeg records until
// it is told to stop and then takes away its own right to be run. The failed start, met inside
// the exit's wait, ends the stop; the exit carries on from there.
TEST_F(RecorderTest, ClosingWhenTheConversionCannotStartEndsTheStopCleanly) {
    QTemporaryDir bin;
    const QString fake = bin.filePath("ffmpeg");
    {
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "trap '/bin/chmod a-x \"" + QFile::encodeName(fake) + "\"; exit 0' TERM\n"
                   "echo recording >&2\n"
                   "while :; do /bin/sleep 0.05; done\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString segment = tmp.filePath("live_recording_000.mkv");
    {
        QFile file(segment);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("segment");
    }
    StdoutCapture console;
    ScopedPath path(QFile::encodeName(bin.path()));
    recorder.start_recording(*generate_rtsp_url("Camhi", "127.0.10.9", kPassword), "300", folder());
    ASSERT_TRUE(recorder.recording()) << console.text();
    // Told to stop only once it listens for the request.
    ASSERT_TRUE(wait_until([&] { return has_line(console.text(), "FFmpeg Error: recording"); }, 10s))
        << console.text();
    recorder.finish_for_exit(folder());

    const std::string text = console.text();
    EXPECT_NE(text.find("Błąd podczas zatrzymywania nagrywania: nie można uruchomić ffmpeg: "), std::string::npos)
        << text;
    EXPECT_TRUE(has_line(text, "Nagrywanie zakończone wymuszenie.")) << text;
    EXPECT_FALSE(recorder.recording());
    EXPECT_FALSE(recorder.stopping());
    EXPECT_TRUE(QFile::exists(segment));
    // The conversion's process, let go of by the stop, goes with the next turn of the loop.
    QTest::qWait(50);
}

TEST_F(RecorderTest, FfmpegMissingFromTheSearchPath) {
    QTemporaryDir empty;
    StdoutCapture console;
    {
        ScopedPath path(QFile::encodeName(empty.path()));
        recorder.start_recording(*generate_rtsp_url("Camhi", "127.0.10.6", kPassword), "300", folder());
    }
    EXPECT_EQ(recorder.record_process(), nullptr);
    // Nothing is left half-started: the next Start and Stop act as usual.
    EXPECT_FALSE(recorder.recording());
    EXPECT_FALSE(recorder.stopping());
    recorder.stop_recording(folder());
    const std::string text = console.text();
    EXPECT_NE(text.find("Błąd podczas uruchamiania nagrywania: "), std::string::npos) << text;
    EXPECT_TRUE(has_line(text, kNotActive)) << text;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

// The watcher reads on through bytes that are not UTF-8 and through lines ended by a
// carriage return alone. The program here is a stand-in named ffmpeg that writes such
// bytes and keeps running, as a recording does.
TEST_F(RecorderTest, WatcherReadsOnThroughBadUtf8AndCarriageReturns) {
    QTemporaryDir bin;
    const QString fake = bin.filePath("ffmpeg");
    {
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "printf 'first \\377\\376 line\\rsecond line\\r\\n' >&2\n"
                   "sleep 0.2\n"
                   "printf 'from %s\\n' \"$(/bin/sed -n 's/^file //p')\" >&2\n"
                   "printf 'third line\\n' >&2\n"
                   "exec sleep 30\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    StdoutCapture console;
    ScopedPath path(QFile::encodeName(bin.path()) + ":" + qgetenv("PATH"));
    recorder.start_recording(*generate_rtsp_url("Camhi", "127.0.10.7", kPassword), "300", folder());
    ASSERT_TRUE(wait_until([&] { return console.text().find("FFmpeg Error: third line") != std::string::npos; }, 10s))
        << console.text();
    EXPECT_TRUE(recorder.recording());
    const std::string text = console.text();
    EXPECT_TRUE(has_line(text, "FFmpeg Error: first \xEF\xBF\xBD\xEF\xBF\xBD line")) << text;
    EXPECT_TRUE(has_line(text, "FFmpeg Error: second line")) << text;
    // The address came through the pipe.
    EXPECT_TRUE(has_line(text, "FFmpeg Error: from 'rtsp://admin:***@127.0.10.7:554/11'")) << text;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    ASSERT_TRUE(stop_and_wait(folder()));
    EXPECT_FALSE(recorder.recording());
}

}  // namespace
}  // namespace kavrel::testing

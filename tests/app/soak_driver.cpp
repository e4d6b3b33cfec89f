// The long run: a window with live view, a tour with 1 s dwells, a timelapse every second and
// a recording in short segments, while the simulated camera is stopped and restarted every few minutes and its clock jumps.
// At the end: still alive, no photo or segment lost while the camera was up, memory and
// threads flat.
//
//   soak_driver [--minutes M] [--cycle S] [--down S] [--sample S] [--segment S] [--address A]
//               [--keep DIR] [--without tour,timelapse,recording]
// (--without narrows a run down when looking for what makes memory grow).
//
// Exit code 0 when every check holds; the summary goes to stdout either way.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>

#include "app/camera_app.h"
#include "camsim_process.h"
#include "common/settings.h"
#include "http_get.h"
#include "input_dialog_answerer.h"
#include "media/recorder.h"
#include "media/segments.h"
#include "qt_wait.h"

namespace {

using namespace std::chrono_literals;
using namespace kavrel::testing;
using Clock = std::chrono::steady_clock;

struct Options {
    double minutes = 30;
    double cycle = 180;   // seconds from one camera restart to the next
    double down = 5;      // seconds the camera stays away
    double sample = 60;   // seconds between memory samples
    // Also used beyond photos: it shortens the windows in which segments are due, delays the
    // warm-up sample and helps decide whether a restart still fits before the end.
    double grace = 8;     // seconds after a restart before photos are due again
    // Photos needed per second of due time. The timelapse interval is 1 s, so 300 due seconds need
    // at least 240 photos.
    double min_ratio = 0.8;
    // Longest allowed stretch without a photo inside a camera-up window, in seconds.
    double max_gap = 5;
    double segment = 20;  // seconds of one recording file
    std::string address = "127.0.15.40";
    // Folder for photos, recordings and settings. Empty means a temporary folder that is deleted
    // when the run ends.
    std::string keep;
    std::string without;
    // A plain substring search, so the separator in the list does not matter. With
    // "tour,timelapse" the recording still runs; with an empty list all parts do.
    bool with(const char* part) const { return without.find(part) == std::string::npos; }
};

// Reads the arguments as pairs of option and value. An unknown option ends the program with code
// 2, which keeps a mistyped command apart from a failed run, code 1. Numbers go through atof, so
// text that is no number becomes 0.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* v = argv[i + 1];
        if (key == "--minutes") o.minutes = std::atof(v);
        else if (key == "--cycle") o.cycle = std::atof(v);
        else if (key == "--down") o.down = std::atof(v);
        else if (key == "--sample") o.sample = std::atof(v);
        else if (key == "--grace") o.grace = std::atof(v);
        else if (key == "--segment") o.segment = std::atof(v);
        else if (key == "--min-ratio") o.min_ratio = std::atof(v);
        else if (key == "--max-gap") o.max_gap = std::atof(v);
        else if (key == "--address") o.address = v;
        else if (key == "--keep") o.keep = v;
        else if (key == "--without") o.without = v;
        else {
            std::fprintf(stderr, "soak_driver: unknown option %s\n", key.c_str());
            std::exit(2);
        }
    }
    return o;
}

// Resident memory of this process alone; the simulated camera and ffmpeg are processes of their
// own and do not count. The number follows the six characters of "VmRSS:", and atol skips the
// blanks and stops at the unit. Gives -1 when the line is not found.
long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Linux lists one numbered entry per thread in this folder, so counting them, without "." and
// "..", gives the live threads. Gives 0 if the folder cannot be opened.
int thread_count() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

struct Sample {
    double at;  // seconds since the start
    long rss;
    int threads;
};

// Camera-up time, wall clock in ms since the epoch.
struct Window {
    // Wall clock and not the steady clock, because these bounds are compared with the modification
    // times of files.
    qint64 from;
    qint64 to;
};

bool g_failed = false;
// Records a failure and carries on, so that one failed check does not hide the others. The flag is
// never set back, and main turns it into the exit code.
void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) g_failed = true;
}

// Ends the program when the widget is missing, so callers may use the result without a null check.
template <typename T>
T* find(QWidget& master, const char* name) {
    T* w = master.findChild<T*>(name);
    if (!w) {
        std::fprintf(stderr, "soak_driver: no widget %s\n", name);
        std::exit(1);
    }
    return w;
}

}  // namespace

// Sets up a private folder, a simulated camera and the window, then starts tour, timelapse and
// recording through the window's own buttons. The loop restarts the camera, moves its clock,
// revives what ended and takes samples. After that everything is stopped, and the files left on
// disk are compared with the times the camera was up. Checks come last, so the summary is printed
// whether or not they hold.
int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which picks its platform then. A value
    // already in the environment wins, so the run can be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const Options opt = parse(argc, argv);

    QTemporaryDir temp;
    const QString work = opt.keep.empty() ? temp.path() : QString::fromStdString(opt.keep);
    const QString photos_dir = work + "/photos";
    QDir().mkpath(photos_dir);
    // Comes before the first setting is written and before the app exists, so that neither touches
    // the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work + "/config");
    kavrel::settings::set_value(kavrel::settings::kUpdateUrl, "");
    kavrel::settings::set_value(kavrel::settings::kDiscoverySubnet, "127.0.15.");

    CamsimProcess camera(CamsimOptions{.address = opt.address, .family = "Camhi", .password = "soak-pass",
                                       .size = "640x360", .fps = 15,
                                       .extra_args = {"--onvif", "presets=P1:A;P2:B"}});
    if (!camera.start()) {
        std::fprintf(stderr, "soak_driver: camsim: %s\n", camera.error().c_str());
        return 1;
    }
    const std::string config_url = "http://" + opt.address + ":8080/camsim/config";

    auto master = std::make_unique<QWidget>();
    auto* app = new kavrel::CameraApp(master.get());
    ModalWatcher boxes;
    const auto click = [&](const char* name) { QTest::mouseClick(find<QPushButton>(*master, name), Qt::LeftButton); };

    find<QLineEdit>(*master, "ip_entry")->setText(QString::fromStdString(opt.address));
    auto* family = find<QComboBox>(*master, "camera_dropdown");
    family->setCurrentIndex(family->findText("Camhi"));
    find<QLineEdit>(*master, "login_entry")->setText("admin");
    find<QLineEdit>(*master, "password_entry")->setText("soak-pass");
    click("connect_button");
    // Both presets given to the camera must have been read, since the tour is built from them by
    // name.
    if (!wait_until([&] { return app->display_stats().frames_shown > 0; }, 60s) || app->presets().size() != 2) {
        std::fprintf(stderr, "soak_driver: no picture or presets after connecting\n");
        return 1;
    }

    if (opt.with("tour")) {
        // Supplies a dwell of 1 for each of the two presets added below. It has to exist before
        // the clicks, as a dialog would otherwise wait for an operator.
        InputDialogAnswerer dwell({1, 1});
        auto* preset = find<QComboBox>(*master, "preset_dropdown");
        for (const char* name : {"A", "B"}) {
            preset->lineEdit()->setText(name);
            click("add_to_rotation_button");
        }
    }
    if (opt.with("tour")) click("start_rotation_button");

    find<QLineEdit>(*master, "save_path_entry")->setText(photos_dir);
    // The checks expect photos from the first second on, so the schedule has to be open on
    // whatever day and at whatever hour the run takes place.
    for (const char* day : {"Pon", "Wt", "Śr", "Czw", "Pi", "So", "Niedz"})
        find<QCheckBox>(*master, ("day_" + std::string(day)).c_str())->setChecked(true);
    find<QComboBox>(*master, "start_hour_combo")->setCurrentText("00:00");
    find<QComboBox>(*master, "end_hour_combo")->setCurrentText("00:00");
    find<QLineEdit>(*master, "interval_entry")->setText("1");
    find<QRadioButton>(*master, "local_radio")->setChecked(true);
    if (opt.with("timelapse")) click("start_timelapse_button");

    // The recording goes into the photo folder. ffmpeg ends when the camera goes away; a new
    // recording numbers its segments from 000 again and would overwrite the last one's, so
    // those move to a folder of their own first.
    kavrel::media::Recorder& recorder = app->recorder();
    find<QLineEdit>(*master, "segment_duration_entry")->setText(QString::number(opt.segment));
    int recordings = 0;
    // Files are moved before the click, while no recording is writing them. The first call creates
    // an empty recording-0, the second puts the first recording's files into recording-1, and the
    // last recording's files stay in the photo folder. Renaming keeps the modification times that
    // the segment check relies on.
    const auto start_recording = [&] {
        const QString keep = work + "/recording-" + QString::number(recordings);
        QDir().mkpath(keep);
        for (const QString& name : QDir(photos_dir).entryList({"live_recording_*"}, QDir::Files))
            QFile::rename(photos_dir + "/" + name, keep + "/" + name);
        click("start_recording_button");
        ++recordings;
    };
    if (opt.with("recording")) start_recording();

    const auto start = Clock::now();
    const auto since_start = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    const auto end_at = opt.minutes * 60;
    // The sample at 0 keeps the list non-empty, which front() and the warm-up search below depend
    // on.
    std::vector<Sample> samples{{0, rss_kib(), thread_count()}};
    std::vector<Window> up;
    qint64 up_since = QDateTime::currentMSecsSinceEpoch();
    double next_restart = opt.cycle;
    double next_sample = opt.sample;
    double warmed_at = -1;  // the first sample after the first restart settled
    int restarts = 0, clock_jumps = 0, tour_resumes = 0;
    // Used in turn and then from the beginning again: the first jump sends 7200, the fourth 0, the
    // fifth 7200. They move the clock both forwards and backwards.
    const int offsets[] = {7200, -3600, 86400, 0};
    int tour_at_last_restart = 0;
    double last_recording_start = 0;

    while (since_start() < end_at) {
        // Waits by running the event loop. The window lives in this thread, so a plain sleep would
        // freeze the program under test.
        QTest::qWait(200);
        const double now = since_start();
        // A restart happens only if the outage, the grace and 5 s more still fit. With the
        // defaults that is 18 s, so in a 30 minute run none begins from 1782 s on.
        if (now >= next_restart && now + opt.down + opt.grace + 5 < end_at) {
            // The window is closed before the camera stops, so the outage never counts as time in
            // which photos were due.
            up.push_back({up_since, QDateTime::currentMSecsSinceEpoch()});
            camera.stop();
            QTest::qWait(static_cast<int>(opt.down * 1000));
            if (!camera.start()) {
                check(false, "camsim restarts: " + camera.error());
                break;
            }
            up_since = QDateTime::currentMSecsSinceEpoch();
            ++restarts;
            // Clock jumps come one per restart, in two kinds. After restart 1 the jump waits for
            // the middle of the cycle, restart 2 is followed by one at once, restart 3 waits
            // again. The counter comparison below stops the halfway jump from repeating on each
            // pass.
            if (restarts % 2 == 0) {
                http_send("POST", config_url, "clock_offset=" + std::to_string(offsets[clock_jumps % 4]));
                ++clock_jumps;
            }
            tour_at_last_restart = app->rotation_counter();
            next_restart = since_start() + opt.cycle;
            // Set once. With the defaults it lies 18 s after the camera is back, so that
            // reconnecting is over before the reference sample is taken.
            if (warmed_at < 0) warmed_at = since_start() + opt.grace + 10;
        }
        // Halfway through a cycle the clock jumps with the camera up.
        if (restarts % 2 == 1 && clock_jumps < restarts && now >= next_restart - opt.cycle / 2) {
            http_send("POST", config_url, "clock_offset=" + std::to_string(offsets[clock_jumps % 4]));
            ++clock_jumps;
        }
        if (opt.with("tour") && !app->is_rotating() && find<QPushButton>(*master, "resume_rotation_button")->isEnabled()) {
            click("resume_rotation_button");  // a tour error box ended it while the camera was away
            ++tour_resumes;
        }
        // A recording that is still stopping is left alone, since its files are not finished. The
        // 3 s pause keeps failed starts from following each other on each pass while the camera
        // comes back.
        if (opt.with("recording") && !recorder.recording() && !recorder.stopping() &&
            now >= last_recording_start + 3) {
            start_recording();
            last_recording_start = now;
        }
        if (now >= next_sample) {
            samples.push_back({now, rss_kib(), thread_count()});
            std::printf("soak: %6.0f s  rss %ld KiB  threads %d  photos %lld  tour %d  restarts %d\n", now,
                        samples.back().rss, samples.back().threads,
                        static_cast<long long>(QDir(photos_dir).entryList({"*.jpg"}, QDir::Files).size()),
                        app->rotation_counter(), restarts);
            std::fflush(stdout);
            // Counted from this sample and not from the planned time, so a pass delayed by a
            // restart causes no burst of samples.
            next_sample = now + opt.sample;
        }
    }
    // Taken before anything is stopped, so that the end is compared with the warm-up sample under
    // the same load.
    samples.push_back({since_start(), rss_kib(), thread_count()});
    up.push_back({up_since, QDateTime::currentMSecsSinceEpoch()});
    const int tour_final = app->rotation_counter();
    // The frame count is captured once, when the lambda is made. A picture frozen on its last
    // frame therefore fails after 10 s.
    const bool picture_recent = wait_until([&, shown = app->display_stats().frames_shown] {
        return app->display_stats().frames_shown > shown;
    }, 10s);

    // Must be read before the stop buttons are pressed below.
    const bool recording_at_end = recorder.recording();
    click("stop_timelapse_button");
    click("stop_rotation_button");
    click("stop_recording_button");
    const bool recording_stopped = wait_until([&] { return !recorder.recording() && !recorder.stopping(); }, 30s);
    const bool loops_ended = wait_until([&] { return app->capture_loops_alive() == 0 && !app->tour_thread_alive(); }, 30s);
    // The app shuts down while its window still exists, and the camera goes last so that its loss
    // does not disturb the shutdown.
    app->shutdown();
    master.reset();
    camera.stop();

    // Photos by their write time, against the camera-up windows after the reconnect grace.
    std::vector<qint64> shots;
    for (const QFileInfo& f : QDir(photos_dir).entryInfoList({"*.jpg"}, QDir::Files))
        if (f.size() > 0) shots.push_back(f.lastModified().toMSecsSinceEpoch());
    std::sort(shots.begin(), shots.end());
    double due_seconds = 0, max_gap = 0;
    long long taken = 0;
    const qint64 grace_ms = static_cast<qint64>(opt.grace * 1000);
    for (std::size_t i = 0; i < up.size(); ++i) {
        // The first window gets no grace, because the picture was already live when it began.
        const qint64 from = up[i].from + (i == 0 ? 0 : grace_ms), to = up[i].to;
        if (to - from < 2000) continue;
        due_seconds += (to - from) / 1000.0;
        // Starting at the window's edge makes the wait for the first photo count as a gap, and the
        // line after the loop does the same for the tail. In a 10 s window with photos at 1, 2 and
        // 6 s the gaps are 1, 1, 4 and 4, so the longest is 4.
        qint64 last = from;
        for (qint64 t : shots)
            if (t >= from && t <= to) {
                ++taken;
                max_gap = std::max(max_gap, (t - last) / 1000.0);
                last = t;
            }
        max_gap = std::max(max_gap, (to - last) / 1000.0);
    }

    // Segments: every file non-empty; in each camera-up window after the grace, at least one
    // finished segment per segment length but the first and the last (cut by the restarts).
    long long segments = 0, empty_segments = 0, segments_in_windows = 0;
    double segments_due = 0;
    // Searches the subfolders too, because earlier recordings were moved out of the photo folder.
    QDirIterator it(work, {"live_recording_*.mkv"}, QDir::Files, QDirIterator::Subdirectories);
    std::vector<qint64> segment_times;
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        ++segments;
        if (f.size() == 0) ++empty_segments;
        segment_times.push_back(f.lastModified().toMSecsSinceEpoch());
    }
    for (std::size_t i = 0; i < up.size(); ++i) {
        const qint64 from = up[i].from + (i == 0 ? 0 : grace_ms), to = up[i].to;
        // A window of 172 s with 20 s segments holds 8 whole lengths, less one gives 7 due. One of
        // 15 s would give -1, which the lower bound turns into 0.
        segments_due += std::max(0.0, std::floor((to - from) / 1000.0 / opt.segment) - 1);
        // The comparison adds 1 or 0. A segment's modification time is its last write, so it
        // counts in the window in which it was finished.
        for (qint64 t : segment_times) segments_in_windows += t >= from && t <= to;
    }

    // The reference is the first sample at or after the warm-up time, which leaves start-up growth
    // out of the comparison. If there is none it stays the sample at 0, and the warm-up check
    // below fails.
    const Sample* warm = &samples.front();
    for (const Sample& s : samples)
        if (warmed_at >= 0 && s.at >= warmed_at) {
            warm = &s;
            break;
        }
    const Sample& last = samples.back();
    // The larger of the two applies: at 210000 KiB a seventh is 30000, so the floor of 32768
    // holds; at 350000 KiB the slack is 50000.
    const long rss_slack = std::max(32L * 1024, warm->rss / 7);  // 32 MiB or 15 %
    const int thread_slack = 4;

    std::printf("\nsoak summary\n");
    std::printf("  length            %.1f min, %d camera restarts (%.0f s down each), %d clock jumps\n",
                since_start() / 60, restarts, opt.down, clock_jumps);
    std::printf("  memory (VmRSS)    start %ld KiB, after warm-up (%.0f s) %ld KiB, end %ld KiB (allowed +%ld KiB)\n",
                samples.front().rss, warm->at, warm->rss, last.rss, rss_slack);
    std::printf("  threads           start %d, after warm-up %d, end %d (allowed +%d)\n", samples.front().threads,
                warm->threads, last.threads, thread_slack);
    std::printf("  photos            %zu in all; %lld taken in %.0f s of camera-up time after %.0f s grace "
                "(ratio %.2f), longest gap %.1f s\n",
                shots.size(), taken, due_seconds, opt.grace, due_seconds > 0 ? taken / due_seconds : 0.0, max_gap);
    std::printf("  tour              %d visits, %d since the last restart, %d resumes\n", tour_final,
                tour_final - tour_at_last_restart, tour_resumes);
    std::printf("  recording         %d recordings, %lld segments (%lld empty), %lld finished while the camera "
                "was up, %.0f due\n",
                recordings, segments, empty_segments, segments_in_windows, segments_due);
    std::printf("  boxes closed      %zu\n", boxes.boxes.size());
    // Guards against a run too short to prove anything. With the defaults it must last more than
    // 198 s for a restart to happen at all.
    check(restarts >= 1, "the camera was restarted at least once");
    check(warmed_at >= 0, "a warm-up sample was taken after the first restart");
    check(picture_recent, "live view still shows new pictures at the end");
    if (opt.with("timelapse")) {
        check(due_seconds > 0 && taken >= opt.min_ratio * due_seconds, "photos while the camera was up");
        check(max_gap <= opt.max_gap, "no gap in the photos while the camera was up");
    }
    if (opt.with("tour")) check(tour_final > tour_at_last_restart, "the tour went on after the last restart");
    if (opt.with("recording")) {
        check(recording_at_end, "a recording ran at the end");
        check(segments > 0 && empty_segments == 0, "segments present and none empty");
        check(segments_in_windows >= segments_due, "no segment lost while the camera was up");
    }
    check(recording_stopped, "the recording stopped on its button");
    check(loops_ended, "timelapse and tour threads ended on Stop");
    check(last.rss <= warm->rss + rss_slack, "memory flat");
    check(last.threads <= warm->threads + thread_slack, "thread count flat");
    std::printf("soak: %s\n", g_failed ? "FAILED" : "passed");
    return g_failed ? 1 : 0;
}

// The movie's cost through the window beside the same ffmpeg command run bare, in the same
// run and on the same photos: wall time and CPU (ffmpeg's and the application's own).
// Runs alternate, bare first, so both meet the same disk cache and machine load.
//   movie_bench --photos DIR [--fps 25] [--runs 3]
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/camera_app.h"
#include "media/concat_list.h"
#include "media/ffmpeg_commands.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

struct Cpu {
    double self = 0, children = 0;
};

Cpu cpu_now() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return {seconds_of(self.ru_utime) + seconds_of(self.ru_stime),
            seconds_of(children.ru_utime) + seconds_of(children.ru_stime)};
}

struct Sample {
    double wall = 0, ffmpeg_cpu = 0, own_cpu = 0;
};

// The command as an operator would type it, its output to the terminal (here: nowhere).
Sample run_bare(const kavrel::media::Command& command) {
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const Cpu before = cpu_now();
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("spawn ffmpeg");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bare ffmpeg failed\n");
        std::exit(1);
    }
    const Cpu after = cpu_now();
    return {std::chrono::duration<double>(end - start).count(), after.children - before.children, 0};
}

// The whole run through the window: listing, list file, ffmpeg, progress display, question.
Sample run_app(kavrel::CameraApp& app, const QString& folder, int fps, int& last_progress) {
    const Cpu before = cpu_now();
    const auto start = Clock::now();
    app.make_movie_thread(folder, fps);
    // Sleeps in the event loop as the application does; a spin here would be charged to us.
    while (app.movie_runs_under_way() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto end = Clock::now();
    const Cpu after = cpu_now();
    last_progress = app.master()->findChild<QWidget*>("progress_bar")->property("value").toInt();
    return {std::chrono::duration<double>(end - start).count(), after.children - before.children,
            after.self - before.self};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QString photos;
    int fps = 25, runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--photos")) photos = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(argv[i], "--fps")) fps = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    }
    if (photos.isEmpty()) {
        std::fprintf(stderr, "usage: movie_bench --photos DIR [--fps N] [--runs N]\n");
        return 2;
    }
    QWidget master;
    auto* app = new kavrel::CameraApp(&master);
    app->set_movie_opener([](const QString&) {});
    // The play question is answered No as soon as it shows.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(QMessageBox::No);
    });
    answer.start(5);

    const std::string folder = photos.toStdString();
    const kavrel::media::Command command = kavrel::media::movie_command(
        kavrel::media::join_path(folder, "list.txt"), fps, kavrel::media::join_path(folder, "timelapse.mp4"));
    int progress = 0;
    // One run through the window first writes list.txt, which the bare runs read too.
    run_app(*app, photos, fps, progress);

    std::vector<Sample> bare, ours;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(run_bare(command));
        ours.push_back(run_app(*app, photos, fps, progress));
        std::printf("run %d: bare %.2f s wall %.2f s cpu | ours %.2f s wall %.2f s ffmpeg cpu %.3f s own cpu\n", i + 1,
                    bare.back().wall, bare.back().ffmpeg_cpu, ours.back().wall, ours.back().ffmpeg_cpu,
                    ours.back().own_cpu);
        std::fflush(stdout);
    }
    auto pick = [](const std::vector<Sample>& v, double Sample::*field) {
        std::vector<double> x;
        for (const Sample& s : v) x.push_back(s.*field);
        return median(x);
    };
    const double bare_wall = pick(bare, &Sample::wall), bare_cpu = pick(bare, &Sample::ffmpeg_cpu);
    const double our_wall = pick(ours, &Sample::wall), our_ffmpeg = pick(ours, &Sample::ffmpeg_cpu),
                 our_own = pick(ours, &Sample::own_cpu);
    std::printf("median bare: wall %.2f s, cpu %.2f s\n", bare_wall, bare_cpu);
    std::printf("median ours: wall %.2f s, cpu %.2f s (ffmpeg %.2f + application %.3f)\n", our_wall,
                our_ffmpeg + our_own, our_ffmpeg, our_own);
    std::printf("overhead: wall %+.1f %%, cpu %+.1f %%; last progress shown %d %%\n",
                (our_wall / bare_wall - 1) * 100, ((our_ffmpeg + our_own) / bare_cpu - 1) * 100, progress);
    // What the window costs doing nothing for as long (its timers), for comparison.
    {
        const Cpu before = cpu_now();
        QTimer stop;
        stop.setSingleShot(true);
        QEventLoop idle;
        QObject::connect(&stop, &QTimer::timeout, &idle, &QEventLoop::quit);
        stop.start(static_cast<int>(our_wall * 1000));
        idle.exec();
        std::printf("the window idle for %.1f s: %.3f s cpu\n", our_wall, cpu_now().self - before.self);
    }
    app->shutdown();
    return 0;
}

// The update check's costs. Start-up to the window shown, with no update address set beside
// an address where nothing answers (connection refused): the real program from its start,
// and CameraApp's constructor alone; and a server that accepts the connection but never
// answers (the 5 s time-out). Download: a large
// archive through the streamed HTTPS download from the loopback test server, with the
// process's peak memory before and after.
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/camera_app.h"
#include "common/settings.h"
#include "https_test_server.h"
#include "update/https_client.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace settings = kavrel::settings;

// Finds the line of /proc/self/status that begins with `field`, which must include the colon.
// std::stol skips the blanks after it and stops at the unit, so "VmHWM:   20480 kB" gives 20480.
// Returns -1 when no line matches.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Times CameraApp's constructor alone: the parent widget is built before the clock starts, and
// shutdown() runs after the time is taken. Callers store the update address in the settings first,
// since nothing is passed in here.
double startup_ms() {
    QWidget master;
    const auto start = Clock::now();
    kavrel::CameraApp app(&master);  // returns with the window shown
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    app.shutdown();
    return ms;
}

struct Summary {
    double median, mean, min, max;
};
// Takes the samples by value, so sorting leaves the caller's vector as it was. Needs at least one
// sample. With an even count the median is the upper of the two middle values: for 20 samples it
// is v[10], the 11th smallest.
Summary summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return {v[v.size() / 2], sum / v.size(), v.front(), v.back()};
}

// A listener that never accepts: the TCP handshake completes in the kernel, TLS never starts.
int silent_listener(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, kavrel::testing::kUpdateTestAddress, &address.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 16);
    // The zeroed address asked for port 0, so the kernel chose a free port at bind; getsockname
    // reads back which one, in network byte order.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // The caller owns the descriptor and must keep it open for as long as connections should be
    // accepted by the kernel.
    return fd;
}

void bench_startup(int rounds) {
    std::vector<double> none, refused;
    const QString refused_url = kavrel::testing::refused_url();
    startup_ms();  // warm-up: fonts, styles, first widgets
    // The two cases alternate within each round, so a slow drift in the machine's load falls on
    // both series alike.
    for (int i = 0; i < rounds; ++i) {
        settings::set_value(settings::kUpdateUrl, "");
        none.push_back(startup_ms());
        settings::set_value(settings::kUpdateUrl, refused_url);
        refused.push_back(startup_ms());
    }
    int port = 0;
    const int silent = silent_listener(port);  // closed below, after its one run
    settings::set_value(settings::kUpdateUrl, QString("https://%1:%2").arg(kavrel::testing::kUpdateTestAddress).arg(port));
    const double silent_ms = startup_ms();
    {
        // The check alone, on a built window.
        QWidget master;
        kavrel::CameraApp app(&master);
        std::vector<double> alone;
        // Replaces the silent server's address before the timed calls, which are reported as the
        // refused case.
        settings::set_value(settings::kUpdateUrl, refused_url);
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            app.check_for_updates();
            alone.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        const Summary c = summarise(alone);
        std::printf("check_alone_refused_ms median %.2f max %.2f\n", c.median, c.max);
        app.shutdown();
    }
    ::close(silent);
    settings::set_value(settings::kUpdateUrl, "");

    const Summary a = summarise(none), b = summarise(refused);
    std::printf("constructor_rounds %d\n", rounds);
    std::printf("no_address_ms median %.1f mean %.1f min %.1f max %.1f\n", a.median, a.mean, a.min, a.max);
    std::printf("refused_ms median %.1f mean %.1f min %.1f max %.1f\n", b.median, b.mean, b.min, b.max);
    // Relative to the median without an address: medians of 200 ms and 210 ms print +5.0 %.
    std::printf("refused_vs_no_address_median %+.1f %%\n", 100.0 * (b.median - a.median) / a.median);
    std::printf("silent_server_ms %.0f\n", silent_ms);
}

// The real program from its start to its window shown (the test operator, loaded into it,
// reports the showing and closes the window).
double program_to_window_ms(const QString& config_dir) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // QSettings looks for the user's files under this folder, the same one main() gives this
    // process, so the started program reads the address stored here just before.
    env.insert("XDG_CONFIG_HOME", config_dir);
    env.insert("LD_PRELOAD", KAVREL_OPERATOR_PRELOAD);
    program.setProcessEnvironment(env);
    // waitForReadyRead() wakes only for the current read channel, and the operator's message is
    // looked for on standard error.
    program.setReadChannel(QProcess::StandardError);
    // Taken before start(), so creating the process and loading its libraries count too.
    const auto start = Clock::now();
    program.start(KAVREL_PTZ_EXECUTABLE, {});
    QByteArray errors;
    // Stays -1 if the program ends without reporting its window.
    double ms = -1;
    while (program.waitForReadyRead(20000) || program.state() == QProcess::Running) {
        // Output is gathered across reads, because the message may arrive in pieces.
        errors += program.readAllStandardError();
        if (errors.contains("window shown")) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    // Outside the measured time: lets the closing program end, so that it does not run on into the
    // next round.
    if (!program.waitForFinished(10000)) program.kill();
    return ms;
}

void bench_program(int rounds, const QString& config_dir) {
    std::vector<double> none, refused;
    const QString refused_url = kavrel::testing::refused_url();
    program_to_window_ms(config_dir);  // warm-up: the page cache
    for (int i = 0; i < rounds; ++i) {
        settings::set_value(settings::kUpdateUrl, "");
        none.push_back(program_to_window_ms(config_dir));
        settings::set_value(settings::kUpdateUrl, refused_url);
        refused.push_back(program_to_window_ms(config_dir));
    }
    settings::set_value(settings::kUpdateUrl, "");
    const Summary a = summarise(none), b = summarise(refused);
    std::printf("program_rounds %d\n", rounds);
    std::printf("program_no_address_ms median %.1f mean %.1f min %.1f max %.1f\n", a.median, a.mean, a.min, a.max);
    std::printf("program_refused_ms median %.1f mean %.1f min %.1f max %.1f\n", b.median, b.mean, b.min, b.max);
    std::printf("program_refused_vs_no_address_median %+.1f %%\n", 100.0 * (b.median - a.median) / a.median);
}

void bench_download(int megabytes) {
    kavrel::testing::HttpsTestServer server;
    if (!server.running()) {
        std::printf("download: the test server did not start\n");
        return;
    }
    QTemporaryDir dir;
    const QString source = dir.filePath("source.zip");
    {
        // This block's end closes the file, which writes out buffered data before the server is
        // given the path.
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        // A fixed seed makes the archive's bytes the same on every run.
        std::mt19937 random(1);
        // One 1 MiB block is refilled for each megabyte, so the source never sits in memory whole
        // and does not raise the peak read below.
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < megabytes; ++i) {
            for (char& c : block) c = static_cast<char>(random());
            file.write(block);
        }
    }
    server.serve_file(kavrel::testing::kArchivePath, source);
    kavrel::update::HttpsOptions options;
    options.ca_file = server.ca_file();
    options.total_timeout = std::chrono::minutes(10);
    options.stall_timeout = std::chrono::seconds(30);
    // VmHWM is the process's high-water mark, so it already includes the start-up rounds run
    // earlier; the second reading shows only growth beyond that peak.
    const long before_kb = status_kb("VmHWM:");
    const auto start = Clock::now();
    const auto result = kavrel::update::https_download_to_file(
        (server.base_url() + kavrel::testing::kArchivePath).toStdString(), dir.filePath("KavrelPTZ.zip"), options);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long after_kb = status_kb("VmHWM:");
    // Printed for a failed download too, with ok 0. The rate uses the requested size: 256 MB in 2
    // s gives 128.0.
    std::printf("download_mb %d ok %d seconds %.2f mb_per_s %.1f pieces %llu largest_piece %zu\n", megabytes,
                result.outcome == kavrel::update::DownloadResult::Outcome::Done, seconds, megabytes / seconds,
                static_cast<unsigned long long>(result.pieces), result.largest_piece);
    std::printf("peak_rss_mb before %.1f after %.1f\n", before_kb / 1024.0, after_kb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir config;
    // Must come before the first use of the settings: the benches overwrite the update address,
    // and this keeps those writes in a temporary folder, away from the user's own configuration.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    // Rounds must be at least 1, as summarise() needs a sample.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 256;
    bench_program(rounds, config.path());
    bench_startup(rounds);
    bench_download(megabytes);
    return 0;
}

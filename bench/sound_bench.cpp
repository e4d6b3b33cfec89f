// The camera's sound, measured (scripts/bench runs it; never the test suite). Every run uses a
// PulseAudio of its own with a null sink, and the simulated camera on loopback.
//   --sinks                 the two ways to the sound server, libpulse's simple API and Qt
//                           Multimedia's QAudioSink: smallest buffer without gaps, the latency
//                           it gives, the CPU it costs
//   --sync pcma|aac [--seconds N]
//                           each beep as heard at the sound server against its marked picture
//                           as it became ready to draw (median, first and last minute, spread),
//                           the sound path's CPU (the same stream with the sound off and on),
//                           the player's gaps
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QTimer>

#include <pulse/simple.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim_process.h"
#include "sound/pulse_output.h"
#include "sound/sound_player.h"
#include "sound_server.h"
#include "video/video_stream.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double now_s() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

double cpu_s() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process's threads named `name` (utime + stime from /proc).
double thread_cpu_s(const std::string& name) {
    double total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string got;
        std::getline(comm, got);
        if (got != name) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
        double utime = 0, stime = 0;
        fields >> utime >> stime;
        total += (utime + stime) / sysconf(_SC_CLK_TCK);
    }
    return total;
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// libpulse's simple API: blocking 10 ms writes into a buffer of `buffer_ms`.
void measure_pulse(int buffer_ms, double seconds) {
    std::string why;
    auto out = kavrel::sound::PulseOutput::open(8000, std::chrono::milliseconds(buffer_ms), why);
    if (!out) {
        std::printf("pulse %d ms: %s\n", buffer_ms, why.c_str());
        return;
    }
    std::vector<std::int16_t> chunk(80, 0);
    const double cpu0 = cpu_s(), t0 = now_s();
    int low = 0, writes = 0;
    std::vector<double> latencies;
    bool started = false;
    while (now_s() - t0 < seconds) {
        const auto latency = out->latency();
        if (started && latency < 2ms) ++low;
        latencies.push_back(latency.count() / 1000.0);
        out->write(chunk, why);
        started = true;
        ++writes;
    }
    const double elapsed = now_s() - t0;
    std::printf("pulse simple  buffer %3d ms: latency median %5.1f ms, near-empty %d of %d writes, CPU %.4f s/s\n",
                buffer_ms, median(latencies), low, writes, (cpu_s() - cpu0) / elapsed);
}

// Qt Multimedia: QAudioSink in push mode, fed every 5 ms on a timer.
void measure_qt(int buffer_ms, double seconds) {
    int argc = 1;
    char name[] = "sound_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    QAudioSink sink(QMediaDevices::defaultAudioOutput(), format);
    sink.setBufferSize(buffer_ms * 16);
    QIODevice* io = sink.start();
    if (!io) {
        std::printf("qt %d ms: no stream\n", buffer_ms);
        return;
    }
    int underruns = 0;
    QObject::connect(&sink, &QAudioSink::stateChanged, [&](QAudio::State state) {
        if (state == QAudio::IdleState && sink.error() == QAudio::UnderrunError) ++underruns;
    });
    std::vector<char> chunk(160, 0);
    qint64 written = 0;
    std::vector<double> latencies;
    const double cpu0 = cpu_s(), t0 = now_s();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        while (sink.bytesFree() >= static_cast<qsizetype>(chunk.size())) {
            io->write(chunk.data(), static_cast<qint64>(chunk.size()));
            written += static_cast<qint64>(chunk.size());
        }
        latencies.push_back((written / 16.0) - sink.processedUSecs() / 1000.0);
        if (now_s() - t0 > seconds) app.quit();
    });
    timer.start(5);
    app.exec();
    const double elapsed = now_s() - t0;
    std::printf("QAudioSink    buffer %3d ms (asked): buffer %lld bytes, written-minus-processed median %5.1f ms, "
                "underruns %d, CPU %.4f s/s\n",
                buffer_ms, static_cast<long long>(sink.bufferSize()), median(latencies), underruns,
                (cpu_s() - cpu0) / elapsed);
    sink.stop();
}

// Beeps as the sound server's monitor hears them, each with the steady-clock time of its first
// loud sample (the record stream's latency taken off).
class MonitorListener {
public:
    explicit MonitorListener(const std::string& server) {
        pa_sample_spec format{PA_SAMPLE_S16LE, 8000, 1};
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = 160;
        int error = 0;
        stream_ = pa_simple_new(server.c_str(), "sound_bench", PA_STREAM_RECORD, "kavrel_test.monitor", "monitor",
                                &format, nullptr, &attributes, &error);
        if (stream_) thread_ = std::thread([this] { run(); });
    }
    ~MonitorListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
    }
    std::vector<double> onsets() {
        const std::lock_guard lock(mutex_);
        return onsets_;
    }

private:
    void run() {
        std::vector<std::int16_t> chunk(80);
        bool quiet = true;
        int error = 0;
        while (!stop_) {
            if (pa_simple_read(stream_, chunk.data(), chunk.size() * 2, &error) < 0) return;
            const double end = now_s() - pa_simple_get_latency(stream_, &error) / 1e6;
            double energy = 0;
            for (auto s : chunk) energy += double(s) * s;
            const double rms = std::sqrt(energy / chunk.size());
            if (rms > 1500 && quiet) {
                std::size_t first = 0;
                while (first < chunk.size() && std::abs(chunk[first]) < 1500) ++first;
                const std::lock_guard lock(mutex_);
                onsets_.push_back(end - double(chunk.size() - first) / 8000.0);
                quiet = false;
            } else if (rms < 150) {
                quiet = true;
            }
        }
    }
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<double> onsets_;
};

// The marked pictures (a white square right of the centre) as the reader hands them on.
std::vector<double> marked_pictures(kavrel::VideoStream& stream, double seconds, std::uint64_t& frames) {
    std::vector<double> marks;
    bool was_marked = false;
    const double t0 = now_s();
    while (now_s() - t0 < seconds) {
        auto frame = stream.get_frame();
        if (!frame) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        ++frames;
        const auto* planes = frame->i420_planes();
        if (!planes) continue;
        const int x = frame->source_width() * 3 / 4, y = frame->source_height() / 2;
        const bool marked = planes->y[y * planes->y_stride + x] > 200;
        if (marked && !was_marked) marks.push_back(now_s());
        was_marked = marked;
    }
    return marks;
}

int sync_run(const std::string& codec, double seconds) {
    kavrel::testing::SoundServer server;
    if (!server.start()) return std::printf("no sound server: %s\n", server.error().c_str()), 1;
    kavrel::testing::CamsimProcess camsim(
        {"127.0.42.1", "Camhi", "secret", "640x360", 25, {"--audio", codec, "--onvif-port", "0"}});
    if (!camsim.start()) return std::printf("no camera: %s\n", camsim.error().c_str()), 1;
    const std::string url = "rtsp://admin:secret@127.0.42.1:554/11";

    // The same stream muted first (the audio is set up, its packets not even queued): the
    // baseline CPU; then the sound on.
    std::uint64_t frames = 0;
    auto player = std::make_shared<kavrel::sound::SoundPlayer>();
    player->set_volume(100);
    kavrel::CaptureSettings settings = kavrel::capture_settings_from_environment();
    settings.sound = player;
    kavrel::VideoStream stream(url, settings);
    // Listening from the start, so that its own CPU is in both figures.
    MonitorListener monitor(server.address());
    marked_pictures(stream, 3, frames);
    const double m0 = cpu_s(), mt0 = now_s();
    marked_pictures(stream, 20, frames);
    const double silent_cpu = (cpu_s() - m0) / (now_s() - mt0);
    player->set_muted(false);
    marked_pictures(stream, 5, frames);  // the tie by sender reports settles
    const std::size_t heard_before = monitor.onsets().size();
    const double c0 = cpu_s(), t0 = now_s(), p0 = thread_cpu_s("kavrel-sound");
    const auto stats0 = player->stats();
    const auto marks = marked_pictures(stream, seconds, frames);
    const double sound_cpu = (cpu_s() - c0) / (now_s() - t0);
    const double player_cpu = (thread_cpu_s("kavrel-sound") - p0) / (now_s() - t0);
    const auto stats = player->stats();
    auto onsets = monitor.onsets();
    onsets.erase(onsets.begin(), onsets.begin() + static_cast<long>(std::min(heard_before, onsets.size())));
    std::printf("%s: %llu frames read, %llu reconnects\n", codec.c_str(), static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(stream.stats().reconnects));

    // Each beep against the marked picture nearest to it.
    std::vector<std::pair<double, double>> pairs;  // (picture time, beep minus picture)
    for (double beep : onsets) {
        double best = 1e9, at = 0;
        for (double mark : marks)
            if (std::abs(beep - mark) < std::abs(best)) best = beep - mark, at = mark;
        if (std::abs(best) < 0.5) pairs.emplace_back(at, best);
    }
    std::vector<double> all, first, last;
    for (const auto& [at, offset] : pairs) {
        all.push_back(offset * 1000);
        if (at - t0 < 60) first.push_back(offset * 1000);
        if (at - t0 > seconds - 60) last.push_back(offset * 1000);
    }
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s: %zu beeps, %zu marked pictures; beep minus picture ready: median %.1f ms (p10 %.1f, p90 %.1f); "
                "first minute %.1f ms, last minute %.1f ms\n",
                codec.c_str(), onsets.size(), marks.size(), median(all),
                sorted.empty() ? NAN : sorted[sorted.size() / 10], sorted.empty() ? NAN : sorted[sorted.size() * 9 / 10],
                median(first), median(last));
    std::printf("%s: the player's thread (decoding, placing, writing) %.4f s/s\n", codec.c_str(), player_cpu);
    std::printf("%s: CPU muted %.4f s/s, with sound %.4f s/s: sound path %.4f s/s; player gaps (buffer found "
                "empty) %llu, skips %llu, waits %llu of %llu blocks\n",
                codec.c_str(), silent_cpu, sound_cpu, sound_cpu - silent_cpu,
                static_cast<unsigned long long>(stats.underruns - stats0.underruns),
                static_cast<unsigned long long>(stats.skips - stats0.skips),
                static_cast<unsigned long long>(stats.waits - stats0.waits),
                static_cast<unsigned long long>(stats.chunks_written - stats0.chunks_written));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    double seconds = 70;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--seconds") seconds = std::stod(args[i + 1]);
    if (!args.empty() && args[0] == "--sinks") {
        kavrel::testing::SoundServer server;
        if (!server.start()) return std::printf("no sound server: %s\n", server.error().c_str()), 1;
        for (int buffer : {10, 20, 40}) measure_pulse(buffer, seconds);
        for (int buffer : {10, 20, 40}) measure_qt(buffer, seconds);
        return 0;
    }
    if (args.size() >= 2 && args[0] == "--sync") return sync_run(args[1], seconds);
    std::fprintf(stderr, "usage: sound_bench --sinks [--seconds N] | --sync pcma|aac [--seconds N]\n");
    return 2;
}

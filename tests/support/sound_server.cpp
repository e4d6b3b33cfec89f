/*
 * Runs a private pulseaudio process and a parec recorder as children, and turns the raw sound they
 * leave into samples a test can examine. start() has to succeed first, as it makes the folder that
 * the socket, the recording and address() depend on. parec writes into a file there, which heard()
 * reads back from the beginning on each call. beep_onsets() and peak() work on the returned
 * samples alone and need no server.
 */
#include "sound_server.h"

#include "child_process.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrel::testing {
namespace {

constexpr const char* kSink = "kavrel_test";

// Starts `args` with the environment `env` added, its output to `output` (or /dev/null); it
// ends with this process.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output) {
    // Taken before the fork, so that the child can tell whether its parent is still the same one.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl() took effect, and then no signal would come; a
    // changed parent id shows that.
    if (getppid() != parent) _exit(127);
    // putenv() keeps the pointer instead of copying the text; the strings stay alive in the child
    // until execvp() replaces its memory.
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    const int out = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        // With a file given, stderr stays the test's own, so that messages never mix with the raw
        // samples.
        if (output.empty()) dup2(out, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp() fails. _exit() skips the exit handlers and the unflushed stdio
    // buffers inherited from the test.
    _exit(127);
}

}  // namespace

SoundServer::SoundServer() = default;

SoundServer::~SoundServer() { stop(); }

std::string SoundServer::address() const { return "unix:" + folder_ + "/native"; }

bool SoundServer::start(std::chrono::milliseconds timeout) {
    stop();
    char pattern[] = "/tmp/kavrel-sound-XXXXXX";
    if (!mkdtemp(pattern)) {
        error_ = "no folder";
        return false;
    }
    folder_ = pattern;
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + folder_, "HOME=" + folder_};
    server_ = spawn({"pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1",
                     "--disallow-exit", "--disable-shm=yes", "--log-target=stderr",
                     "--load=module-native-protocol-unix socket=" + folder_ + "/native auth-anonymous=1",
                     std::string("--load=module-null-sink sink_name=") + kSink},
                    env, "");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string check = "pactl --server=" + address() + " info >/dev/null 2>&1";
    while (std::chrono::steady_clock::now() < deadline) {
        // The socket file is looked for first, so that no shell is started before there is
        // anything to ask. The file alone does not prove that the server answers.
        if (std::filesystem::exists(folder_ + "/native") && std::system(check.c_str()) == 0) {
            setenv("PULSE_SERVER", address().c_str(), 1);
            return true;
        }
        int status = 0;
        // This also reaps the child. With -1 stored, stop() does not signal a process id that the
        // system may have given to another process.
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            error_ = "pulseaudio ended at start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "pulseaudio did not answer";
    return false;
}

// The recorder goes before the server it is a client of, and the folder last, as both use it. A
// second call finds folder_ empty and removes nothing.
void SoundServer::stop() {
    if (recorder_ > 0) stop_child(recorder_, std::chrono::seconds(2));
    if (server_ > 0) stop_child(server_, std::chrono::seconds(5));
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    folder_.clear();
}

bool SoundServer::start_recording() {
    recording_ = folder_ + "/heard.raw";
    // Gone before the recorder starts, so that nothing of the last recording is read as new.
    std::filesystem::remove(recording_);
    recorder_ = spawn({"parec", "--server=" + address(), "--device=" + std::string(kSink) + ".monitor",
                       "--format=s16le", "--rate=" + std::to_string(kRecordRate), "--channels=1", "--raw",
                       "--latency-msec=20"},
                      {"XDG_RUNTIME_DIR=" + folder_, "HOME=" + folder_}, recording_);
    // True means that the fork worked, not that parec has connected yet.
    return recorder_ > 0;
}

std::vector<std::int16_t> SoundServer::stop_recording() {
    if (recorder_ > 0) stop_child(recorder_, std::chrono::seconds(2));
    return heard();
}

std::vector<std::int16_t> SoundServer::record_for(double seconds, std::chrono::milliseconds timeout) {
    if (!start_recording()) return {};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Two bytes a sample, plus the stale part that heard() cuts off: for 1 second, (1 + 0.2) *
    // 8000 * 2 = 19200 bytes.
    const auto wanted = static_cast<std::uintmax_t>((seconds + kStaleSeconds) * kRecordRate * 2);
    std::error_code ignored;
    const auto recorded = [&] {
        // Until the file exists this sets the error code, which counts as 0 bytes, so the wait
        // goes on.
        const auto size = std::filesystem::file_size(recording_, ignored);
        return ignored ? 0 : size;
    };
    while (std::chrono::steady_clock::now() < deadline && recorded() < wanted)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Also reached when the time runs out, so the result can be shorter than asked for.
    return stop_recording();
}

int SoundServer::playback_streams() const {
    const std::string command = "pactl --server=" + address() + " list short sink-inputs 2>/dev/null | wc -l";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    // -1 stands for a pipe that could not be opened or that gave no number.
    int count = -1;
    if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
    pclose(pipe);
    return count;
}

std::vector<std::int16_t> SoundServer::heard() const {
    std::ifstream in(recording_, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 0.2 * 8000 = 1600 samples, 3200 bytes. Rounding to whole samples before doubling keeps the
    // cut on a sample boundary.
    const std::size_t stale = static_cast<std::size_t>(kStaleSeconds * kRecordRate) * 2;
    if (bytes.size() <= stale) return {};
    // The division drops an odd last byte, left when the file ends in the middle of a sample.
    std::vector<std::int16_t> heard((bytes.size() - stale) / 2);
    std::memcpy(heard.data(), bytes.data() + stale, heard.size() * 2);
    return heard;
}

std::vector<double> beep_onsets(const std::vector<std::int16_t>& heard, int rate, double threshold) {
    std::vector<double> onsets;
    // 80 samples at a rate of 8000. The rate must be at least 100, or the window would be empty
    // and the loop below would not advance.
    const std::size_t window = static_cast<std::size_t>(rate / 100);
    bool quiet = true;
    for (std::size_t at = 0; at + window <= heard.size(); at += window) {
        double energy = 0;
        for (std::size_t i = at; i < at + window; ++i) energy += double(heard[i]) * heard[i];
        const double rms = std::sqrt(energy / double(window));
        // A beep torn by a gap (a loaded machine) is still one beep.
        const bool long_after = onsets.empty() || double(at) / rate - onsets.back() > 0.5;
        // Two levels keep a wavering sound from counting twice: with a threshold of 1500, a window
        // above 1500 starts a beep, and only one below 150 makes the next start possible.
        if (rms > threshold && quiet && long_after) {
            // The first loud sample of the window.
            std::size_t first = at;
            while (first < at + window && std::abs(heard[first]) < threshold) ++first;
            // An RMS above the threshold needs at least one sample above it, so `first` is still
            // inside the window. Sample 804 at a rate of 8000 gives 0.1005 s.
            onsets.push_back(double(first) / rate);
            quiet = false;
        } else if (rms < threshold / 10) {
            quiet = true;
        }
    }
    return onsets;
}

int peak(const std::vector<std::int16_t>& heard) {
    int loudest = 0;
    // Widened to int first, as the magnitude of -32768 does not fit in 16 bits. No samples give 0.
    for (const auto s : heard) loudest = std::max(loudest, std::abs(int(s)));
    return loudest;
}

}  // namespace kavrel::testing

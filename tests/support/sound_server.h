// A real PulseAudio server for a test, in a folder of its own (its own XDG_RUNTIME_DIR and
// HOME): a null sink as the only output, reached over a private socket that this process's
// sound clients use (PULSE_SERVER is set for it). Its monitor can be recorded with the real
// parec, and the beeps of the simulated camera found in what was heard.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kavrel::testing {

class SoundServer {
public:
    static constexpr int kRecordRate = 8000;
    // The start of a recording holds what the monitor kept from before: left out.
    static constexpr double kStaleSeconds = 0.2;

    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Starts it and waits until it answers; false (with the reason in error()) otherwise.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    void stop();
    const std::string& error() const { return error_; }
    // "unix:<folder>/native"
    std::string address() const;

    // Records what the null sink plays (mono, kRecordRate, 16-bit) until stop_recording().
    bool start_recording();
    // What was heard since start_recording(), so far.
    std::vector<std::int16_t> heard() const;
    // Waits until `seconds` of sound have been recorded (up to `timeout`), then stops recording.
    std::vector<std::int16_t> record_for(double seconds, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::vector<std::int16_t> stop_recording();
    // The number of playback streams the server has now.
    int playback_streams() const;

private:
    std::string folder_;
    pid_t server_ = -1;
    pid_t recorder_ = -1;
    std::string recording_;
    std::string error_;
};

// Where the camera's beeps start (seconds from the recording's start): a 10 ms window louder
// than `threshold` (RMS) after one below a tenth of it, at least half a second after the last.
std::vector<double> beep_onsets(const std::vector<std::int16_t>& heard, int rate, double threshold = 1500);
// The loudest sample's magnitude.
int peak(const std::vector<std::int16_t>& heard);

}  // namespace kavrel::testing

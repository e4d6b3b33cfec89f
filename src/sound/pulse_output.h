// Sound to the system's sound server through PulseAudio's simple API (PipeWire serves it too):
// mono 16-bit at the camera's rate, with a small target buffer so that what is written now is
// heard soon. A write waits while the server's buffer is full: that wait paces the player.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct pa_simple;

namespace kavrel::sound {

class PulseOutput {
public:
    // Nullptr, with the reason in `why`, when no sound server takes the stream.
    static std::unique_ptr<PulseOutput> open(int rate, std::chrono::milliseconds buffer, std::string& why);
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // False when the server went away (`why` says so).
    bool write(std::span<const std::int16_t> samples, std::string& why);
    // How long until a sample written now is heard.
    std::chrono::microseconds latency();
    int rate() const { return rate_; }

private:
    PulseOutput(pa_simple* stream, int rate) : stream_(stream), rate_(rate) {}
    pa_simple* stream_;
    int rate_;
};

}  // namespace kavrel::sound

// Where no PulseAudio client library is built (Windows): the player says so once and plays
// nothing; the picture is unaffected.
#include "sound/pulse_output.h"

namespace kavrel::sound {

std::unique_ptr<PulseOutput> PulseOutput::open(int, std::chrono::milliseconds, std::string& why) {
    why = "no sound output is built for this system";
    return nullptr;
}

PulseOutput::~PulseOutput() = default;

bool PulseOutput::write(std::span<const std::int16_t>, std::string& why) {
    why = "no sound output";
    return false;
}

std::chrono::microseconds PulseOutput::latency() { return {}; }

}  // namespace kavrel::sound

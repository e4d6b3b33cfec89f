/*
 * Plays mono 16-bit samples through a blocking PulseAudio stream. open sizes the server's buffer
 * and wraps the connection in a PulseOutput, which owns it until the destructor frees it. write
 * and latency then work on that one stream, and the caller's thread waits inside write.
 */
#include "sound/pulse_output.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace kavrel::sound {

std::unique_ptr<PulseOutput> PulseOutput::open(int rate, std::chrono::milliseconds buffer, std::string& why) {
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16LE;
    format.rate = static_cast<std::uint32_t>(rate);
    format.channels = 1;
    // Milliseconds to microseconds to bytes: 40 ms at 8000 Hz is 40000 us, or 640 bytes at two
    // bytes a sample.
    const auto bytes = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(buffer.count()) * 1000, &format));
    pa_buffer_attr attributes{};
    attributes.maxlength = bytes * 4;
    // The fill level the server aims for, and so roughly the delay; maxlength is the hard ceiling
    // above it. The fields set to -1 take the server's defaults.
    attributes.tlength = bytes;
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Kavrel-PTZ", PA_STREAM_PLAYBACK, nullptr, "Kamera", &format, nullptr,
                                      &attributes, &error);
    if (!stream) {
        why = pa_strerror(error);
        return nullptr;
    }
    return std::unique_ptr<PulseOutput>(new PulseOutput(stream, rate));
}

PulseOutput::~PulseOutput() { pa_simple_free(stream_); }

bool PulseOutput::write(std::span<const std::int16_t> samples, std::string& why) {
    int error = 0;
    if (pa_simple_write(stream_, samples.data(), samples.size_bytes(), &error) < 0) {
        why = pa_strerror(error);
        return false;
    }
    return true;
}

std::chrono::microseconds PulseOutput::latency() {
    int error = 0;
    const pa_usec_t usec = pa_simple_get_latency(stream_, &error);
    // PulseAudio returns -1 as an unsigned value on failure; that is reported as no delay, not as
    // a huge one.
    return std::chrono::microseconds(usec == static_cast<pa_usec_t>(-1) ? 0 : static_cast<long long>(usec));
}

}  // namespace kavrel::sound

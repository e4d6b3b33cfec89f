// Any bytes as a camera's HTTP answer: interpret it as each operation's reply and read it
// with that operation's parser. Errors are expected; crashes, hangs and leaks are not.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "onvif/camera_clock.h"
#include "onvif/error.h"
#include "onvif/replies.h"

using namespace kavrel::onvif;

namespace {

template <typename Parse>
void read_as(long status, std::string_view body, std::string_view expected, Parse parse) {
    try {
        const Reply reply = interpret_reply(status, body, expected);
        parse(reply.body_child);
    } catch (const OnvifError& e) {
        (void)e.not_authorized();  // reads the fault code's namespace declarations
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the HTTP status, so faults under 400/500 are reached too.
    const long statuses[] = {200, 400, 401, 500};
    const long status = statuses[data[0] % 4];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto now = std::chrono::system_clock::now();
    read_as(status, body, "GetSystemDateAndTimeResponse", [&](pugi::xml_node n) { read_camera_clock(n, now); });
    read_as(status, body, "GetCapabilitiesResponse", [](pugi::xml_node n) { parse_capabilities(n); });
    read_as(status, body, "GetServicesResponse", [](pugi::xml_node n) { parse_services(n); });
    read_as(status, body, "GetDeviceInformationResponse", [](pugi::xml_node n) { parse_device_information(n); });
    read_as(status, body, "GetProfilesResponse", [](pugi::xml_node n) { parse_profiles(n); });
    read_as(status, body, "GetConfigurationsResponse", [](pugi::xml_node n) { parse_configurations(n); });
    read_as(status, body, "GetPresetsResponse", [](pugi::xml_node n) { parse_presets(n); });
    read_as(status, body, "SetPresetResponse", [](pugi::xml_node n) { parse_set_preset(n); });
    return 0;
}

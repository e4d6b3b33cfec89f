// The four camera families the program knows by name, and their static facts:
// ONVIF port, RTSP address tail, the manufacturer text they report, and their
// discovery label and colour.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

struct CameraFamily {
    std::string key;             // exact family name, as listed in the camera combo box
    int port;                    // ONVIF port
    std::string rtsp_tail;       // appended after the IP address
    std::string manufacturer;    // what GetDeviceInformation reports
    std::string label_key;       // text-table key of the discovery label
    std::string colour;          // colour in the found-cameras window
    std::string tag;             // text tag of that colour
};

// In the order of the camera combo box.
const std::vector<CameraFamily>& CAMERAS();

// The family with exactly this key, or nullptr.
const CameraFamily* find_family(std::string_view key);

// The family keys in combo-box order.
std::vector<std::string> family_keys();

// "rtsp://admin:" + password + "@" + ip + tail, or nothing for an unknown family.
// The IP goes in as typed; the password is percent-encoded, so "@", ":" or "/" in it
// cannot break the address (letters and digits come out unchanged).
std::optional<std::string> generate_rtsp_url(std::string_view camera_type, std::string_view ip,
                                             std::string_view password);

}  // namespace kavrel

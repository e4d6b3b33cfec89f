// Plain values exchanged with a camera's device, media and PTZ services.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrel::onvif {

enum class Service { Device, Media, Ptz };

struct DeviceInformation {
    std::string manufacturer;
    std::string model;
    std::string firmware_version;
    std::string serial_number;
    std::string hardware_id;
};

struct Profile {
    std::string token;
    std::string name;
};

// Velocity parts keep the camera's coordinate space so a template read from the
// camera can be sent back unchanged except for its speeds.
struct Vector2D {
    double x = 0.0;
    double y = 0.0;
    std::optional<std::string> space;
};

struct Vector1D {
    double x = 0.0;
    std::optional<std::string> space;
};

// Either part may be absent: pan-only and zoom-only cameras exist.
struct PtzSpeed {
    std::optional<Vector2D> pan_tilt;
    std::optional<Vector1D> zoom;
};

struct PtzConfiguration {
    std::string token;
    std::string name;
    std::string node_token;
    std::optional<PtzSpeed> default_speed;
};

// A camera may leave out either; an empty text is a value, not an absence.
struct Preset {
    std::optional<std::string> token;
    std::optional<std::string> name;
};

// A RelativeMove's translation has the shape of a velocity: parts with their spaces.
using PtzVector = PtzSpeed;

// The coordinate spaces a PTZ node supports (GetNodes) or a configuration allows
// (GetConfigurationOptions), by URI.
struct PtzSpaces {
    std::vector<std::string> relative_pan_tilt;
    std::vector<std::string> relative_zoom;
    std::vector<std::string> continuous_pan_tilt;
    std::vector<std::string> continuous_zoom;
};

struct PtzNode {
    std::string token;
    std::string name;
    PtzSpaces spaces;
};

// Stop's per-axis flags; an absent flag is left out of the request.
struct StopAxes {
    std::optional<bool> pan_tilt;
    std::optional<bool> zoom;
};

}  // namespace kavrel::onvif

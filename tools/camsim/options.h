// Command line of the simulated camera and the facts each camera family fixes (its mount path).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace camsim {

struct Options {
    std::string address;              // IPv4 loopback address to bind, e.g. 127.0.0.5
    std::string family;               // "ICSEE/XMeye", "Camhi", "Videolink" or "Setoong"
    std::string password;             // RTSP password of user "admin"; never printed
    uint16_t rtsp_port = 554;
    int width = 1920;
    int height = 1080;
    int fps = 25;
    int keyint = 50;
    std::string clip_path;            // empty: live mode
    int clip_seconds = 30;            // length of a clip that has to be encoded first
    std::string send_log_path;        // empty: no send log
    int onvif_port = -1;              // -1: the family's ONVIF port; 0: no ONVIF services
    std::vector<std::string> onvif_settings;  // "key=value" items for the ONVIF half
    double slew = 0.0;                // degrees per second of a move to a preset; 0: it jumps
    long exit_with_parent = 0;        // pid of the process that started it, to end with it; 0: no
    bool discovery = false;           // answer WS-Discovery Probes (needs the ONVIF half)
    std::string audio = "none";       // "pcma", "pcmu", "aac" or "none": the sound track (live mode)
    bool restless = false;            // the picture never comes to rest (live mode only)
};

struct UsageError {
    std::string message;
};
struct HelpRequested {};

using ParseResult = std::variant<Options, UsageError, HelpRequested>;

// `args` excludes the program name. `env_password` is CAMSIM_PASSWORD (nullopt when unset); it
// is used only when --password is absent.
ParseResult parse_options(const std::vector<std::string>& args, std::optional<std::string> env_password);

std::string usage_text();

// The RTSP mount path a family serves, e.g. "/11"; nullopt for an unknown family.
std::optional<std::string> mount_path_for_family(std::string_view family);

// The ONVIF port a family answers on: 8899, 8080 or 80; nullopt for an unknown family.
std::optional<int> onvif_port_for_family(std::string_view family);

}  // namespace camsim

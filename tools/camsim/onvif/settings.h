// What a test (or the command line) can set on the simulated camera, and the one
// textual form "key=value" shared by the command-line flags and /camsim/config.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lens.h"
#include "ptz_model.h"

namespace camsim::onvif {

struct PresetEntry {
    std::optional<std::string> token;
    std::optional<std::string> name;
    PtzPosition position;
};

struct FaultSpec {
    std::string subcode;  // e.g. "ter:InvalidArgVal"
    std::string reason;
    int remaining = -1;   // answers left with this fault; -1: every time
};

enum class SpeedTemplate { PanTiltAndZoom, PanTiltOnly, ZoomOnly, Absent };
// Odd: other envelope and schema prefixes, a default namespace on the reply
// element, and XAddrs wrapped in blanks and line breaks.
enum class PrefixStyle { Standard, Odd };
// How a refused WS-Security sign-in is answered: ter:NotAuthorized (SOAP 1.2, HTTP 400), or as
// gSOAP-based cameras do, wsse:FailedAuthentication as a SOAP 1.2 Subcode (HTTP 400) or as a
// SOAP 1.1 faultcode (HTTP 500).
enum class SignInFault { Onvif, Wsse, WsseSoap11 };

struct Settings {
    std::string user = "admin";
    std::string password;
    std::chrono::seconds clock_offset{0};  // the camera's clock minus the real one
    std::chrono::seconds freshness{300};   // accepted distance of Created from the camera's clock
    std::string manufacturer = "Camsim";
    std::string model = "Camsim PTZ";
    std::vector<std::string> profiles{"Profile_1"};
    SpeedTemplate default_speed = SpeedTemplate::PanTiltAndZoom;
    std::vector<PresetEntry> presets;
    std::map<std::string, FaultSpec> faults;  // operation name -> fault to answer with
    std::string xaddr_host;                   // host put into XAddrs; empty: the listening address
    std::string media_path = "/onvif/media_service";
    std::string ptz_path = "/onvif/ptz_service";
    bool answer_capabilities = true;
    bool answer_services = true;
    PrefixStyle prefixes = PrefixStyle::Standard;
    std::size_t reply_padding = 0;  // bytes of XML comment added to every reply
    bool http_digest = false;       // SOAP requests need HTTP Digest (MD5, qop=auth) as well
    SignInFault sign_in_fault = SignInFault::Onvif;
    // The camera's optics and motors (motor_settings.cpp), and whether it offers RelativeMove
    // (in the field-of-view translation space; otherwise it answers ter:ActionNotSupported).
    Lens lens;
    Motor motor;
    bool relative_move = false;
    int ignored_stops = 0;  // the next N Stops are answered and not carried out
};

// Applies one setting; returns an error text, empty on success. Keys:
//   user, password, clock_offset (s), freshness (s), manufacturer, model,
//   profiles      comma-separated tokens, empty for none
//   default_speed pantilt+zoom | pantilt | zoom | none
//   presets       ';'-separated TOKEN:NAME items, "-" for an absent part ("P1:Gate;-:NoToken;P3:-")
//   fault.OP      SUBCODE|REASON (empty value removes it), e.g. fault.GotoPreset=ter:NoToken|No such preset
//   xaddr_host, media_path, ptz_path
//   answer_capabilities, answer_services   true | false
//   prefixes      standard | odd
//   reply_padding bytes
//   http_auth     none | digest
//   sign_in_fault ter | wsse | wsse-soap11
//   fov           DEGREES[:DEGREES] across the picture at zoom 0 (and zoom 1; default a quarter)
//   pan_speed, tilt_speed, zoom_speed   units per second at velocity 1 (0.5)
//   move_delay, stop_delay              ms before a move starts, and after a Stop until it stands (0)
//   relative_move true | false
//   ignore_stops  N: the next N Stops are answered "ok" and not carried out
std::string apply_setting(Settings& settings, std::string_view key, std::string_view value);

// Applies "key=value" lines (blank lines skipped); stops at the first error.
std::string apply_settings_text(Settings& settings, std::string_view text);

// The settings as "key=value" lines, the password left out.
std::string describe(const Settings& settings);

}  // namespace camsim::onvif

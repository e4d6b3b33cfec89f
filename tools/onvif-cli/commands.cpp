/*
 * Turns a parsed command line into Session calls and prints the replies as text. `known_command`
 * checks the name and argument count against `kArity`, and must accept the command before `run`
 * gets it, since `run` indexes the arguments unchecked. `run` then picks the branch by name; those
 * that need a profile token ask the camera for its profiles first. Failures leave as exceptions,
 * so the caller decides the exit code. A new command needs both a `kArity` entry and a branch:
 * with the entry alone, `run` would return silently as if it had succeeded.
 */
#include "commands.h"

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>

#include "onvif/error.h"
#include "onvif/requests.h"
#include "onvif/wsse.h"

namespace onvif_cli {
namespace {

using namespace kavrel::onvif;

// Number of arguments after the command name: min, max.
const std::map<std::string, std::pair<std::size_t, std::size_t>> kArity = {
    {"device-info", {0, 0}}, {"time", {0, 0}}, {"profiles", {0, 0}}, {"configurations", {0, 0}},
    {"presets", {0, 0}},     {"move", {3, 3}}, {"stop", {0, 0}},     {"goto", {1, 1}},
    {"set-preset", {0, 1}},  {"remove-preset", {1, 1}},
};

// Fetches the profile list again on each call and takes the first entry. An empty list throws,
// because `front()` on it would be undefined.
std::string first_profile(Session& session) {
    const auto profiles = session.get_profiles();
    if (profiles.empty()) throw OnvifError(OnvifError::Kind::BadReply, "the camera has no media profile");
    return profiles.front().token;
}

// Quotes keep an empty string, shown as "", distinct from a value that is absent.
std::string shown(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "(absent)"; }

// `std::stod` stops at the first character it can't use, so "0.5x" gives 0.5 with `used` 3; the
// size is 4, so the text is rejected. Text with no leading number makes `stod` itself throw.
double parse_speed(const std::string& text) {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size()) throw std::invalid_argument("not a number: " + text);
    return value;
}

// The whole speed or either half can be missing, and each case is printed as absent rather than as
// zero.
void print_speed(std::ostream& out, const std::optional<PtzSpeed>& speed) {
    if (!speed) {
        out << "  DefaultPTZSpeed: (absent)\n";
        return;
    }
    if (speed->pan_tilt)
        out << "  PanTilt: x=" << format_decimal(speed->pan_tilt->x) << " y=" << format_decimal(speed->pan_tilt->y)
            << (speed->pan_tilt->space ? " space=" + *speed->pan_tilt->space : "") << "\n";
    else
        out << "  PanTilt: (absent)\n";
    if (speed->zoom)
        out << "  Zoom: x=" << format_decimal(speed->zoom->x) << "\n";
    else
        out << "  Zoom: (absent)\n";
}

}  // namespace

bool known_command(const std::vector<std::string>& command) {
    if (command.empty()) return false;
    const auto it = kArity.find(command[0]);
    if (it == kArity.end()) return false;
    // The name itself is not an argument: "move 0.5 0 -" has size 4 and 3 arguments, which fits
    // {3, 3}.
    const std::size_t args = command.size() - 1;
    return args >= it->second.first && args <= it->second.second;
}

void run(Session& session, const std::vector<std::string>& command, std::ostream& out) {
    const std::string& name = command[0];
    if (name == "device-info") {
        const DeviceInformation info = session.get_device_information();
        out << "Manufacturer: " << info.manufacturer << "\nModel: " << info.model
            << "\nFirmwareVersion: " << info.firmware_version << "\nSerialNumber: " << info.serial_number
            << "\nHardwareId: " << info.hardware_id << "\n";
    } else if (name == "time") {
        const ClockReading clock = session.measure_clock();
        const char* source = clock.source == ClockReading::Source::Utc     ? "UTCDateTime"
                             : clock.source == ClockReading::Source::Local ? "LocalDateTime"
                                                                           : "none (our clock)";
        // The offset is added to our clock, so a positive one means the camera is ahead.
        out << "camera time: " << format_utc(std::chrono::system_clock::now() + clock.offset) << "\n"
            << "offset: " << clock.offset.count() << " s\nsource: " << source << "\n";
    } else if (name == "profiles") {
        const auto profiles = session.get_profiles();
        if (profiles.empty()) out << "(no profiles)\n";
        for (const Profile& p : profiles) out << p.token << "\t" << p.name << "\n";
    } else if (name == "configurations") {
        const auto configs = session.get_configurations();
        if (configs.empty()) out << "(no configurations)\n";
        for (const PtzConfiguration& c : configs) {
            out << c.token << "\t" << c.name << "\tnode " << c.node_token << "\n";
            print_speed(out, c.default_speed);
        }
    } else if (name == "presets") {
        const auto presets = session.get_presets(first_profile(session));
        if (presets.empty()) out << "(no presets)\n";
        for (const Preset& p : presets) out << "token " << shown(p.token) << "\tname " << shown(p.name) << "\n";
    } else if (name == "move") {
        PtzSpeed velocity;
        // Speeds are parsed before the profile lookup, so a bad number throws before this branch
        // calls the camera.
        velocity.pan_tilt = Vector2D{parse_speed(command[1]), parse_speed(command[2]), std::nullopt};
        // "-" leaves `zoom` unset, which differs from sending a zoom speed of 0.
        if (command[3] != "-") velocity.zoom = Vector1D{parse_speed(command[3]), std::nullopt};
        session.continuous_move(first_profile(session), velocity);
        out << "moving\n";
    } else if (name == "stop") {
        session.stop(first_profile(session), {true, true});
        out << "stopped\n";
    } else if (name == "goto") {
        session.goto_preset(first_profile(session), command[1]);
        out << "going to " << command[1] << "\n";
    } else if (name == "set-preset") {
        // Without an argument the token stays empty as an optional, not as an empty string.
        const std::optional<std::string> token =
            command.size() > 1 ? std::optional<std::string>(command[1]) : std::nullopt;
        out << "preset token: " << session.set_preset(first_profile(session), token) << "\n";
    } else if (name == "remove-preset") {
        session.remove_preset(first_profile(session), command[1]);
        out << "removed " << command[1] << "\n";
    }
}

}  // namespace onvif_cli

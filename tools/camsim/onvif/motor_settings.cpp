/*
 * Reads the optics, motor and RelativeMove settings one key at a time and prints them back as
 * lines with the same keys. Each value is checked in full before its field is assigned, so a
 * refused one leaves Settings as it was. The three results of the parser let a caller try other
 * keys after it: nothing for a key it doesn't know, an empty string for success, a message for a
 * bad value.
 */
#include "motor_settings.h"

#include <charconv>
#include <cmath>

namespace camsim::onvif {
namespace {

// The whole text must be one finite number. from_chars stops at the first character it can't use,
// so the end pointer is compared to refuse "60x"; "inf" and "nan" do parse and fall to the
// isfinite test.
std::optional<double> parse_number(std::string_view text) {
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Writes the shortest text that reads back as the same double, whatever the locale: 0.1 gives
// "0.1".
std::string number_text(double value) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

}  // namespace

std::optional<std::string> apply_motor_setting(Settings& s, std::string_view key, std::string_view value) {
    const auto bad = [&] { return "bad value for " + std::string(key) + ": " + std::string(value); };
    if (key == "fov") {
        // DEGREES across the picture at zoom 0, optionally ":DEGREES" at zoom 1; 0 for the scene's own geometry.
        const auto colon = value.find(':');
        const auto wide = parse_number(value.substr(0, colon));
        const auto tele = colon == std::string_view::npos ? std::optional<double>(0.0)
                                                          : parse_number(value.substr(colon + 1));
        // "90:30" is accepted, "30:90" is refused because the zoomed-in view may not be wider, and
        // "0:30" because a tele angle needs a wide one.
        if (!wide || !tele || *wide < 0 || *wide > 170 || *tele < 0 || (*tele > 0 && (*wide == 0 || *tele > *wide)))
            return bad();
        s.lens = {*wide, *tele};
        return std::string();
    }
    if (key == "pan_speed" || key == "tilt_speed" || key == "zoom_speed") {
        const auto speed = parse_number(value);
        // Zero is refused, so an axis can't be configured to stand still.
        if (!speed || *speed <= 0 || *speed > 20) return bad();
        (key == "pan_speed" ? s.motor.pan_speed : key == "tilt_speed" ? s.motor.tilt_speed : s.motor.zoom_speed) =
            *speed;
        return std::string();
    }
    // Whole milliseconds from 0 to 10000; "1.5" fails because parsing stops at the point.
    if (key == "move_delay" || key == "stop_delay") {
        long long ms = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), ms);
        if (r.ec != std::errc() || r.ptr != value.data() + value.size() || ms < 0 || ms > 10000) return bad();
        (key == "move_delay" ? s.motor.start_delay : s.motor.stop_delay) = std::chrono::milliseconds(ms);
        return std::string();
    }
    if (key == "ignore_stops") {
        long long n = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
        if (r.ec != std::errc() || r.ptr != value.data() + value.size() || n < 0 || n > 1000) return bad();
        s.ignored_stops = static_cast<int>(n);
        return std::string();
    }
    if (key == "relative_move") {
        if (value == "true" || value == "1") s.relative_move = true;
        else if (value == "false" || value == "0") s.relative_move = false;
        else return bad();
        return std::string();
    }
    return std::nullopt;
}

std::string describe_motor(const Settings& s) {
    std::string out;
    auto line = [&](const char* key, const std::string& value) { out += std::string(key) + "=" + value + "\n"; };
    // A tele angle of 0 is left out, so "fov=90" reads back to the same pair.
    line("fov", number_text(s.lens.wide_degrees) +
                    (s.lens.tele_degrees > 0 ? ":" + number_text(s.lens.tele_degrees) : std::string()));
    line("pan_speed", number_text(s.motor.pan_speed));
    line("tilt_speed", number_text(s.motor.tilt_speed));
    line("zoom_speed", number_text(s.motor.zoom_speed));
    line("move_delay", std::to_string(s.motor.start_delay.count()));
    line("stop_delay", std::to_string(s.motor.stop_delay.count()));
    line("relative_move", s.relative_move ? "true" : "false");
    line("ignore_stops", std::to_string(s.ignored_stops));
    return out;
}

}  // namespace camsim::onvif

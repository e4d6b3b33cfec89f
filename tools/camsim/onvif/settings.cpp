/*
 * Turns key=value text into fields of a Settings object and back again. apply_settings_text cuts a
 * text into lines and hands each pair to apply_setting, which finds the key in one long chain of
 * comparisons and converts the value. Keys the chain does not know go to apply_motor_setting
 * before they are refused. Errors travel as returned text, where empty means success. describe
 * writes the same spellings that apply_setting reads, so a new key or enum value has to be added
 * on both sides.
 */
#include "settings.h"

#include <charconv>

#include "motor_settings.h"

namespace camsim::onvif {
namespace {

// Empty text gives no parts at all, which is how "profiles=" clears the list. Otherwise empty
// parts are kept: "a,,b" gives three, and "a," gives "a" and an empty one.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::size_t start = 0;
    while (true) {
        const auto pos = text.find(separator, start);
        // At the last part pos is npos, and substr cuts the huge length down to what remains.
        parts.emplace_back(text.substr(start, pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

// The whole text must be the number: "300" passes, while "300s", " 300", "+300" and empty text do
// not. An unsigned Int also refuses a minus sign.
template <typename Int>
bool parse_int(std::string_view text, Int& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The comma operator stores the value and then returns true. Other spellings leave out as it was.
bool parse_bool(std::string_view text, bool& out) {
    if (text == "true" || text == "1") return out = true, true;
    if (text == "false" || text == "0") return out = false, true;
    return false;
}

// A lone "-" means the part is absent, which differs from an empty part: that stays a present,
// empty string.
std::optional<std::string> optional_part(const std::string& text) {
    if (text == "-") return std::nullopt;
    return text;
}

// Gives the spellings that default_speed accepts in apply_setting. The switch has no default
// label, and "?" is reached only by a value outside the enumerators.
const char* speed_name(SpeedTemplate speed) {
    switch (speed) {
    case SpeedTemplate::PanTiltAndZoom: return "pantilt+zoom";
    case SpeedTemplate::PanTiltOnly: return "pantilt";
    case SpeedTemplate::ZoomOnly: return "zoom";
    case SpeedTemplate::Absent: return "none";
    }
    return "?";
}

}  // namespace

std::string apply_setting(Settings& s, std::string_view key, std::string_view value) {
    const std::string v(value);
    // Builds the error text from the key and value at hand, for each branch that refuses its
    // value.
    auto bad = [&] { return "bad value for " + std::string(key) + ": " + v; };
    if (key == "user") {
        s.user = v;
    } else if (key == "password") {
        s.password = v;
    } else if (key == "clock_offset" || key == "freshness") {
        long long seconds = 0;
        if (!parse_int(value, seconds)) return bad();
        (key == "clock_offset" ? s.clock_offset : s.freshness) = std::chrono::seconds{seconds};
    } else if (key == "manufacturer") {
        s.manufacturer = v;
    } else if (key == "model") {
        s.model = v;
    } else if (key == "profiles") {
        // Replaces the whole list rather than adding to it.
        s.profiles = split(value, ',');
    } else if (key == "default_speed") {
        if (v == "pantilt+zoom") s.default_speed = SpeedTemplate::PanTiltAndZoom;
        else if (v == "pantilt") s.default_speed = SpeedTemplate::PanTiltOnly;
        else if (v == "zoom") s.default_speed = SpeedTemplate::ZoomOnly;
        else if (v == "none") s.default_speed = SpeedTemplate::Absent;
        else return bad();
    } else if (key == "presets") {
        // Collected in a local list first, so one bad item leaves the presets already set
        // untouched.
        std::vector<PresetEntry> presets;
        for (const std::string& item : split(value, ';')) {
            // The first colon ends the token, so a name may hold further colons but a token may
            // not.
            const auto colon = item.find(':');
            if (colon == std::string::npos) return bad();
            // TOKEN:NAME, or TOKEN:NAME@PAN,TILT[,ZOOM] for a preset somewhere else than home.
            std::string name = item.substr(colon + 1);
            PtzPosition position;
            if (const auto at = name.rfind('@'); at != std::string::npos) {
                const std::vector<std::string> numbers = split(std::string_view(name).substr(at + 1), ',');
                // Pointers in the order the numbers are written, so the loop can fill the axes by
                // index. The size check below keeps that index within the three.
                double* axes[] = {&position.pan, &position.tilt, &position.zoom};
                if (numbers.size() < 2 || numbers.size() > 3) return bad();
                for (std::size_t i = 0; i < numbers.size(); ++i) {
                    const std::string& n = numbers[i];
                    const auto result = std::from_chars(n.data(), n.data() + n.size(), *axes[i]);
                    if (result.ec != std::errc() || result.ptr != n.data() + n.size()) return bad();
                }
                // Cut before optional_part sees the name, so "P3:-@0,0" still counts as a preset
                // without a name.
                name.resize(at);
            }
            presets.push_back({optional_part(item.substr(0, colon)), optional_part(name), position});
        }
        s.presets = std::move(presets);
    } else if (key.starts_with("fault.")) {
        const std::string operation(key.substr(6));
        // Removing a fault that was never set is no error.
        if (v.empty()) {
            s.faults.erase(operation);
        } else {
            // SUBCODE|REASON, or SUBCODE|REASON|N for only the next N requests.
            const auto bar = v.find('|');
            if (bar == std::string::npos) return bad();
            FaultSpec fault{v.substr(0, bar), v.substr(bar + 1)};
            // The reason ends at its first bar and all after it must be a count of at least 1.
            // "ter:NoToken|No such preset|2" gives remaining 2, and without a second bar remaining
            // keeps its default of -1.
            if (const auto count_bar = fault.reason.find('|'); count_bar != std::string::npos) {
                long long count = 0;
                if (!parse_int(std::string_view(fault.reason).substr(count_bar + 1), count) || count < 1) return bad();
                fault.remaining = static_cast<int>(count);
                fault.reason.resize(count_bar);
            }
            // Setting the same operation again replaces the earlier fault together with its
            // remaining count.
            s.faults[operation] = fault;
        }
    } else if (key == "xaddr_host") {
        s.xaddr_host = v;
    } else if (key == "media_path" || key == "ptz_path") {
        if (!v.starts_with('/')) return bad();
        (key == "media_path" ? s.media_path : s.ptz_path) = v;
    } else if (key == "answer_capabilities") {
        if (!parse_bool(value, s.answer_capabilities)) return bad();
    } else if (key == "answer_services") {
        if (!parse_bool(value, s.answer_services)) return bad();
    } else if (key == "prefixes") {
        if (v == "standard") s.prefixes = PrefixStyle::Standard;
        else if (v == "odd") s.prefixes = PrefixStyle::Odd;
        else return bad();
    } else if (key == "reply_padding") {
        if (!parse_int(value, s.reply_padding)) return bad();
    } else if (key == "http_auth") {
        if (v == "none") s.http_digest = false;
        else if (v == "digest") s.http_digest = true;
        else return bad();
    } else if (key == "sign_in_fault") {
        if (v == "ter") s.sign_in_fault = SignInFault::Onvif;
        else if (v == "wsse") s.sign_in_fault = SignInFault::Wsse;
        else if (v == "wsse-soap11") s.sign_in_fault = SignInFault::WsseSoap11;
        else return bad();
    } else if (auto motor = apply_motor_setting(s, key, value)) {
        return *motor;
    } else {
        return "unknown setting: " + std::string(key);
    }
    return {};
}

// Works directly on the given settings, so lines before a failing one stay applied. A caller that
// wants all or nothing has to pass a copy.
std::string apply_settings_text(Settings& settings, std::string_view text) {
    for (std::string line : split(text, '\n')) {
        // Accepts CRLF line ends; without this the '\r' would become part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Splits at the first '=', so the value may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string::npos) return "expected key=value: " + line;
        if (std::string error = apply_setting(settings, line.substr(0, eq), line.substr(eq + 1)); !error.empty())
            return error;
    }
    return {};
}

std::string describe(const Settings& s) {
    std::string out;
    auto line = [&](const std::string& key, const std::string& value) { out += key + "=" + value + "\n"; };
    line("user", s.user);
    line("clock_offset", std::to_string(s.clock_offset.count()));
    line("freshness", std::to_string(s.freshness.count()));
    line("manufacturer", s.manufacturer);
    line("model", s.model);
    std::string profiles;
    // The comma goes in front of an item once there is text, which leaves none at the end.
    for (const auto& p : s.profiles) profiles += (profiles.empty() ? "" : ",") + p;
    line("profiles", profiles);
    line("default_speed", speed_name(s.default_speed));
    std::string presets;
    for (const auto& p : s.presets)
        presets += (presets.empty() ? "" : ";") + p.token.value_or("-") + ":" + p.name.value_or("-");
    line("presets", presets);
    // A negative remaining means every time and prints no count, so the line reads back with the
    // same meaning.
    for (const auto& [op, fault] : s.faults)
        line("fault." + op, fault.subcode + "|" + fault.reason +
                                (fault.remaining >= 0 ? "|" + std::to_string(fault.remaining) : std::string()));
    line("xaddr_host", s.xaddr_host);
    line("media_path", s.media_path);
    line("ptz_path", s.ptz_path);
    line("answer_capabilities", s.answer_capabilities ? "true" : "false");
    line("answer_services", s.answer_services ? "true" : "false");
    line("prefixes", s.prefixes == PrefixStyle::Odd ? "odd" : "standard");
    line("reply_padding", std::to_string(s.reply_padding));
    line("http_auth", s.http_digest ? "digest" : "none");
    line("sign_in_fault", s.sign_in_fault == SignInFault::Wsse         ? "wsse"
                          : s.sign_in_fault == SignInFault::WsseSoap11 ? "wsse-soap11"
                                                                       : "ter");
    out += describe_motor(s);
    return out;
}

}  // namespace camsim::onvif

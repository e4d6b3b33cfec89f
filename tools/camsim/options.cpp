/*
 * Turns the command line into an Options value, or into a help request or usage error for the
 * caller to act on. parse_options walks the arguments once, splits each into a name and a value,
 * and checks the value in the branch for that name, returning at the first error. Requirements
 * that involve several options wait until the loop has ended, because options may come in any
 * order. The family lookups below serve as plain tables, and the path lookup also decides which
 * family names are valid.
 */
#include "options.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <utility>

namespace camsim {
namespace {

// Both views point at string literals, so they stay valid for the whole run.
struct FamilyMount {
    std::string_view family;
    std::string_view path;
};

// GStreamer's server also answers the first path when a query text ("?real_stream") follows it.
constexpr std::array<FamilyMount, 4> kMounts = {{
    {"ICSEE/XMeye", "/user=admin_password=Qe7mRk2x_channel=0_stream=0.sdp"},
    {"Camhi", "/11"},
    {"Videolink", "/stream0"},
    {"Setoong", "/mpeg4"},
}};

// Takes decimal digits with an optional minus sign and nothing else. Empty text, "50x", "+5" and
// numbers too large for a long give nullopt; ranges are left to the caller.
std::optional<long> parse_int(std::string_view text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at the first 'x': "1920x1080" gives 1920 and 1080, while "1920x1080x2" fails because
// "1080x2" is no number. The outputs are written only when both halves parse, and the caller
// checks their range.
bool parse_size(std::string_view text, int& width, int& height) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) return false;
    const auto w = parse_int(text.substr(0, x));
    const auto h = parse_int(text.substr(x + 1));
    if (!w || !h) return false;
    width = static_cast<int>(*w);
    height = static_cast<int>(*h);
    return true;
}

// Only loopback: this camera exists for tests on one machine.
bool is_loopback_ipv4(const std::string& address) {
    in_addr addr{};
    // Takes only a numeric dotted address, so a host name such as "localhost" is refused too.
    if (inet_pton(AF_INET, address.c_str(), &addr) != 1) return false;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

// Takes the same limits as the check that failed, so a changed range must be changed in both
// places.
UsageError range_error(std::string_view option, long lo, long hi) {
    return {std::string(option) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi)};
}

}  // namespace

// The match is exact, including upper and lower case. parse_options uses it as the test for
// --family as well, so an entry in kMounts is what makes a family known.
std::optional<std::string> mount_path_for_family(std::string_view family) {
    for (const auto& m : kMounts)
        if (m.family == family) return std::string(m.path);
    return std::nullopt;
}

// Kept apart from kMounts: a family added there is accepted by --family, but has no port here
// until it is named in this function too.
std::optional<int> onvif_port_for_family(std::string_view family) {
    if (family == "ICSEE/XMeye") return 8899;
    if (family == "Camhi") return 8080;
    if (family == "Videolink" || family == "Setoong") return 80;
    return std::nullopt;
}

std::string usage_text() {
    return "usage: camsim --address 127.0.0.X --family FAMILY --password PW [--rtsp-port 554]\n"
           "              [--size 1920x1080] [--fps 25] [--keyint 50] [--clip PATH [--clip-seconds 30]]\n"
           "              [--send-log PATH] [--onvif-port N (0: none)] [--onvif KEY=VALUE]...\n"
           "              [--exit-with-parent PID (of the process starting it)] [--discovery]\n"
           "              [--slew DEG_PER_S (moves to a preset take time; default: they jump)]\n"
           "              [--audio pcma|pcmu|aac|none (a beep each second with a marked picture; live only)]\n"
           "              [--restless (the picture never comes to rest; not with --clip)]\n"
           "  FAMILY: ICSEE/XMeye, Camhi, Videolink or Setoong\n"
           "  the password may come from the environment variable CAMSIM_PASSWORD instead\n";
}

// An option given twice keeps its last value, except --onvif, which collects all of them.
ParseResult parse_options(const std::vector<std::string>& args, std::optional<std::string> env_password) {
    Options o;
    std::optional<std::string> password;
    bool have_address = false, have_family = false;

    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Answered as soon as it is reached, before the required options are checked. An error in
        // an earlier argument still comes first.
        if (name == "--help" || name == "-h") return HelpRequested{};
        // The text is not echoed: it might be a misplaced password.
        if (name.rfind("--", 0) != 0) return UsageError{"unexpected argument; options start with --"};
        // Compared before the text is split at '=', so "--discovery=true" does not match and ends
        // as an unknown option.
        if (name == "--discovery") {  // a switch, without a value
            o.discovery = true;
            continue;
        }
        if (name == "--restless") {  // a switch too
            o.restless = true;
            continue;
        }
        // Only the first '=' splits, so "--onvif=fov=60" becomes the name --onvif and the value
        // "fov=60". The value is copied out before the name is shortened.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < args.size()) {
            // Steps over the next argument so the loop does not read it as an option. It is taken
            // whatever it looks like, even when it starts with "--".
            value = args[++i];
        }
        // Reached only by a last argument without '='. "--clip=" does have a value, an empty one,
        // and is left to its own branch.
        if (!value) return UsageError{name + " needs a value"};
        const std::string& v = *value;

        if (name == "--address") {
            if (!is_loopback_ipv4(v)) return UsageError{"--address must be an IPv4 address in 127.0.0.0/8"};
            o.address = v;
            have_address = true;
        } else if (name == "--family") {
            if (!mount_path_for_family(v)) return UsageError{"unknown --family; use ICSEE/XMeye, Camhi, Videolink or Setoong"};
            o.family = v;
            have_family = true;
        } else if (name == "--password") {
            password = v;
        } else if (name == "--rtsp-port") {
            const auto p = parse_int(v);
            if (!p || *p < 1 || *p > 65535) return range_error(name, 1, 65535);
            o.rtsp_port = static_cast<uint16_t>(*p);
        } else if (name == "--size") {
            // I420 halves both sides, so they stay even.
            if (!parse_size(v, o.width, o.height) || o.width < 64 || o.height < 64 || o.width > 4096 ||
                o.height > 4096 || o.width % 2 || o.height % 2)
                return UsageError{"--size must be WIDTHxHEIGHT, even numbers from 64 to 4096"};
        } else if (name == "--fps") {
            const auto f = parse_int(v);
            if (!f || *f < 1 || *f > 120) return range_error(name, 1, 120);
            o.fps = static_cast<int>(*f);
        } else if (name == "--keyint") {
            const auto k = parse_int(v);
            if (!k || *k < 1 || *k > 10000) return range_error(name, 1, 10000);
            o.keyint = static_cast<int>(*k);
        } else if (name == "--clip") {
            // An empty path must not get through, because the checks after the loop read an empty
            // clip_path as live mode.
            if (v.empty()) return UsageError{"--clip needs a path"};
            o.clip_path = v;
        } else if (name == "--clip-seconds") {
            const auto s = parse_int(v);
            if (!s || *s < 1 || *s > 600) return range_error(name, 1, 600);
            o.clip_seconds = static_cast<int>(*s);
        } else if (name == "--send-log") {
            if (v.empty()) return UsageError{"--send-log needs a path"};
            o.send_log_path = v;
        } else if (name == "--onvif-port") {
            // Unlike --rtsp-port this allows 0, which turns the ONVIF services off.
            const auto p = parse_int(v);
            if (!p || *p < 0 || *p > 65535) return range_error(name, 0, 65535);
            o.onvif_port = static_cast<int>(*p);
        } else if (name == "--onvif") {
            // Only the presence of '=' is checked here. The text is stored whole and in order, and
            // neither key nor value is looked at.
            if (v.find('=') == std::string::npos) return UsageError{"--onvif needs KEY=VALUE"};
            o.onvif_settings.push_back(v);
        } else if (name == "--slew") {
            double slew = 0.0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), slew);
            // The range is written as a negated "inside" test so that "nan", which from_chars
            // accepts, is refused: each comparison with it is false. "inf" fails the upper limit.
            if (ec != std::errc() || end != v.data() + v.size() || !(slew > 0.0 && slew <= 10000.0))
                return UsageError{"--slew must be a number of degrees per second above 0, at most 10000"};
            o.slew = slew;
        } else if (name == "--audio") {
            if (v != "pcma" && v != "pcmu" && v != "aac" && v != "none")
                return UsageError{"--audio must be pcma, pcmu, aac or none"};
            o.audio = v;
        } else if (name == "--exit-with-parent") {
            const auto pid = parse_int(v);
            if (!pid || *pid < 1 || *pid > 4194304) return range_error(name, 1, 4194304);
            o.exit_with_parent = *pid;
        } else {
            return UsageError{"unknown option: " + name};
        }
    }

    // From here on the whole command line has been read. The checks run in this order, so with
    // several things wrong only the first is reported.
    if (!have_address) return UsageError{"--address is required"};
    if (!have_family) return UsageError{"--family is required"};
    if (o.restless && !o.clip_path.empty()) return UsageError{"--restless needs the live picture (not --clip)"};
    if (o.discovery && o.onvif_port == 0) return UsageError{"--discovery needs the ONVIF services (--onvif-port 0 turns them off)"};
    // "--audio none" together with --clip passes.
    if (o.audio != "none" && !o.clip_path.empty()) return UsageError{"--audio needs live mode (no --clip)"};
    // The command line wins over the environment. What counts is whether the option was given, so
    // "--password=" sets an empty password and the environment is not consulted.
    if (!password) password = std::move(env_password);
    if (!password) return UsageError{"--password (or CAMSIM_PASSWORD) is required"};
    o.password = std::move(*password);
    return o;
}

}  // namespace camsim

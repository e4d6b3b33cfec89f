/*
 * Carries each camera operation from a typed call to a parsed reply. An operation builds its
 * request and passes it to call(), which finds the service's URL, signs and posts through
 * send_once(), and retries once with a newly measured clock if the camera refuses the sign-in. The
 * clock offset and the service paths are the state these steps share: the offset is measured in
 * the constructor, the media and PTZ paths on first need. Clock measurement bypasses call() and
 * goes unsigned, so it works before any offset is known and can't set off a retry of its own.
 */
#include "onvif/session.h"

#include "ptz/move_activity.h"

#include "onvif/envelope.h"
#include "onvif/error.h"
#include "onvif/openssl_crypto.h"
#include "onvif/ptz_spaces.h"
#include "onvif/requests.h"
#include "onvif/service_address.h"
#include "onvif/wsse.h"
#include "common/log_records.h"

namespace kavrel::onvif {
namespace {

constexpr const char* kSoapLog = "onvif.soap";

const char* source_name(ClockReading::Source source) {
    switch (source) {
    case ClockReading::Source::Utc: return "UTCDateTime";
    case ClockReading::Source::Local: return "LocalDateTime";
    case ClockReading::Source::Ours: return "none, using our clock";
    }
    return "?";
}

// Runs while the request's arguments are evaluated, so a preset without a token fails before
// anything is sent. The returned reference is valid as long as the caller's optional.
const std::string& require_token(const std::optional<std::string>& token, const char* operation) {
    if (!token) throw OnvifError(OnvifError::Kind::Usage, std::string(operation) + ": the preset has no PresetToken");
    return *token;
}

// Every ONVIF operation answers with an element named after it.
std::string response_name(const Request& request) { return request.operation + "Response"; }

}  // namespace

Session::Session(std::string host, int port, std::string user, std::string password, SessionOptions options)
    : host_(std::move(host)),
      port_(port),
      user_(std::move(user)),
      password_(std::move(password)),
      transport_(std::make_unique<HttpTransport>(options)) {
    // The order counts. The parameters have been moved from, so the login is taken from the
    // members, and measure_clock() already posts to the device service, whose path must be in
    // paths_ by then or at() would throw.
    transport_->set_digest_login(user_, password_);
    paths_[Service::Device] = default_service_path(Service::Device);
    measure_clock();
}

Session::~Session() = default;

const SessionOptions& Session::options() const { return transport_->options(); }
void Session::set_options(const SessionOptions& options) { transport_->set_options(options); }

ClockReading Session::measure_clock() {
    const Request request = request::get_system_date_and_time();
    const HttpReply http = transport_->post(service_url(Service::Device), build_envelope(request, std::nullopt),
                                            soap_content_type(request.action), request.operation);
    // A camera that wants a signature even for this, or answers nonsense, leaves
    // us with our own clock; only an unreachable camera is an error here.
    try {
        const Reply reply = interpret_reply(http.status, http.body, response_name(request));
        clock_ = read_camera_clock(reply.body_child, std::chrono::system_clock::now());
    } catch (const OnvifError& e) {
        logrec::debug(kSoapLog, std::string("GetSystemDateAndTime: ") + e.what() + "; signing with our clock");
        // Resets the whole reading instead of keeping an earlier offset, which may be the very one
        // the camera has just refused.
        clock_ = ClockReading{};
    }
    logrec::debug(kSoapLog, "camera clock offset " + std::to_string(clock_.offset.count()) + " s (" +
                                source_name(clock_.source) + ")");
    return clock_;
}

// Each attempt makes a new nonce and reads the time and offset afresh, so a retry really uses the
// newly measured clock. If the camera runs 90 s ahead and our clock says 12:00:00, the token is
// made for 12:01:30.
Reply Session::send_once(const Request& request, const std::string& url) {
    const UsernameToken token = make_username_token(
        user_, password_, random_nonce(), std::chrono::system_clock::now() + clock_.offset, openssl_sha1);
    const HttpReply http = transport_->post(url, build_envelope(request, token),
                                            soap_content_type(request.action), request.operation);
    return interpret_reply(http.status, http.body, response_name(request));
}

Reply Session::call(const Request& request) {
    // Those who watch the picture learn of every move we ask for (motion detection).
    ptz::MoveActivity::shared().sent(request.operation);
    // Finding the service's address has its own retry; it must not nest in this one.
    const std::string url = service_url(request.service);
    // The inner try decides about the retry, the outer one logs whatever finally fails. An error
    // from measure_clock() or the second send_once() is thrown inside the inner handler, so it
    // goes straight to the outer one; that is what limits the retry to one.
    try {
        try {
            Reply reply = send_once(request, url);
            logrec::debug(kSoapLog, request.operation + ": ok");
            return reply;
        } catch (const OnvifError& e) {
            if (!e.not_authorized()) throw;
            // Perhaps the camera's clock jumped (a reboot): measure it and try once more.
            logrec::debug(kSoapLog, request.operation + ": not authorized; measuring the camera clock again");
            measure_clock();
            Reply reply = send_once(request, url);
            logrec::debug(kSoapLog, request.operation + ": ok after the clock was measured again");
            return reply;
        }
    } catch (const OnvifError& e) {
        logrec::debug(kSoapLog, request.operation + ": failed: " + e.what());
        throw;
    }
}

// The flag is set only at the end, so when discovery throws, the next media or PTZ call starts it
// again. Once it succeeds, the paths stay for the session's life, defaults included.
void Session::resolve_service_paths() {
    if (paths_resolved_) return;
    ServiceAddresses found;
    // A camera that does not know one of the two discovery operations faults on
    // it; a refused sign-in or a dead camera fails the same with either, so those
    // are reported rather than hidden behind default paths.
    auto ask = [&](Request request, auto parse) {
        try {
            const Reply reply = call(request);
            const ServiceAddresses addresses = parse(reply.body_child);
            // The first answer wins: GetServices only fills in what GetCapabilities left open.
            if (!found.media) found.media = addresses.media;
            if (!found.ptz) found.ptz = addresses.ptz;
        } catch (const OnvifError& e) {
            if (e.kind() == OnvifError::Kind::Transport || e.not_authorized()) throw;
        }
    };
    ask(request::get_capabilities(), parse_capabilities);
    if (!found.media || !found.ptz) ask(request::get_services(), parse_services);

    auto choose = [&](Service service, const std::optional<std::string>& xaddr, const char* name) {
        // An address that names a host but no path gives nullopt as well, and so ends in the
        // default path just like a missing one.
        std::optional<std::string> path = xaddr ? xaddr_path(*xaddr) : std::nullopt;
        paths_[service] = path ? *path : default_service_path(service);
        logrec::debug(kSoapLog, std::string(name) + " service path " + paths_[service] +
                                    (path ? " (from the camera)" : " (default: the camera named none)"));
    };
    choose(Service::Media, found.media, "media");
    choose(Service::Ptz, found.ptz, "PTZ");
    paths_resolved_ = true;
}

// Device requests must skip the resolving step: discovery itself sends them through call(), which
// comes back here, and would otherwise recurse without end.
std::string Session::service_url(Service service) {
    if (service != Service::Device) resolve_service_paths();
    return onvif::service_url(host_, port_, paths_.at(service));
}

DeviceInformation Session::get_device_information() {
    // body_child points into the document owned by the temporary Reply, which lives until the end
    // of the full expression. The parser must therefore run within it, and its result must not
    // hold nodes. The other getters rely on this too.
    return parse_device_information(call(request::get_device_information()).body_child);
}

std::vector<Profile> Session::get_profiles() { return parse_profiles(call(request::get_profiles()).body_child); }

std::vector<PtzConfiguration> Session::get_configurations() {
    return parse_configurations(call(request::get_configurations()).body_child);
}

std::vector<PtzNode> Session::get_nodes() { return parse_nodes(call(request::get_nodes()).body_child); }

PtzSpaces Session::get_configuration_options(const std::string& configuration_token) {
    return parse_configuration_options(call(request::get_configuration_options(configuration_token)).body_child);
}

void Session::relative_move(const std::string& profile_token, const PtzVector& translation) {
    // The reply's content is not needed, but call() still throws if the camera faults or answers
    // with another element.
    call(request::relative_move(profile_token, translation));
}

void Session::continuous_move(const std::string& profile_token, const PtzSpeed& velocity) {
    call(request::continuous_move(profile_token, velocity));
}

void Session::stop(const std::string& profile_token, const StopAxes& axes) {
    call(request::stop(profile_token, axes));
}

void Session::goto_preset(const std::string& profile_token, const std::optional<std::string>& preset_token) {
    call(request::goto_preset(profile_token, require_token(preset_token, "GotoPreset")));
}

std::string Session::set_preset(const std::string& profile_token, const std::optional<std::string>& preset_token) {
    return parse_set_preset(call(request::set_preset(profile_token, preset_token)).body_child);
}

void Session::remove_preset(const std::string& profile_token, const std::optional<std::string>& preset_token) {
    call(request::remove_preset(profile_token, require_token(preset_token, "RemovePreset")));
}

std::vector<Preset> Session::get_presets(const std::string& profile_token) {
    return parse_presets(call(request::get_presets(profile_token)).body_child);
}

}  // namespace kavrel::onvif

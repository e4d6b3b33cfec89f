/*
 * Answers SOAP requests as an ONVIF camera's device, media and PTZ services, and keeps a record of
 * each. handle() parses the body, checks HTTP Digest if that is on, and passes the request to
 * dispatch(), which either returns a finished Answer or leaves a fault in the Call for handle() to
 * word. Settings, presets, sign-in state and records share one mutex, held while a request is
 * worked on, so requests are served one at a time. Moves go to the PtzModel, which also gets the
 * motor and lens whenever the settings are changed from outside.
 */
#include "camera_service.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>

#include "ptz_extras.h"
#include "soap_reply.h"
#include "soap_xml.h"

namespace camsim::onvif {
namespace {

struct FaultAnswer {
    int status;
    std::string code;
    std::string subcode;
    std::string reason;
    std::string why;  // for the record only
    bool sign_in = false;  // a refused WS-Security sign-in, answered as Settings::sign_in_fault says
};

// The whole attribute must be one finite number: "0.5" passes, while "", "0.5 ", "+0.5" and "nan"
// give nullopt, the same as a missing attribute.
std::optional<double> number(pugi::xml_node node, const char* attribute) {
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a) return std::nullopt;
    const std::string_view text = a.value();
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Returns the text as sent, without parsing, so that a record shows even a value number() would
// refuse.
std::string raw_attribute(pugi::xml_node node, const char* attribute) {
    if (!node) return "none";
    const pugi::xml_attribute a = node.attribute(attribute);
    return a ? a.value() : "none";
}

std::string optional_text(pugi::xml_node parent, const char* local) {
    const pugi::xml_node node = child(parent, local);
    return node ? text_of(node) : "none";
}

// Fills a tt:DateTime (Time then Date) from an instant.
void write_date_time(ReplyWriter& w, pugi::xml_node parent, const char* local,
                     std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // Splits the instant into whole days and the rest: 90061 s after the epoch is one day plus
    // 3661 s, or 01:01:01 on the second day. floor rounds down before the epoch too, which keeps
    // the rest between 0 and 86399 s.
    const auto secs = floor<seconds>(t);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    pugi::xml_node dt = w.schema(parent, local);
    pugi::xml_node time = w.schema(dt, "Time");
    w.schema_text(time, "Hour", std::to_string(hms.hours().count()));
    w.schema_text(time, "Minute", std::to_string(hms.minutes().count()));
    w.schema_text(time, "Second", std::to_string(hms.seconds().count()));
    pugi::xml_node date = w.schema(dt, "Date");
    w.schema_text(date, "Year", std::to_string(static_cast<int>(ymd.year())));
    w.schema_text(date, "Month", std::to_string(static_cast<unsigned>(ymd.month())));
    w.schema_text(date, "Day", std::to_string(static_cast<unsigned>(ymd.day())));
}

Answer soap_answer(std::string body) {
    Answer answer;
    answer.body = std::move(body);
    return answer;
}

std::string format_number(double value) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

// The namespace that a request at this path must use, or null for an unknown path.
const char* service_of_path(const Settings& s, std::string_view path) {
    if (path == kDevicePath) return uri::device;
    if (path == s.media_path) return uri::media;
    if (path == s.ptz_path) return uri::ptz;
    return nullptr;
}

}  // namespace

// What handle() and dispatch() share about one request. The nodes point into handle()'s XML
// document and path into its argument, so a Call must not outlive that function.
struct CameraService::Call {
    std::string_view path;
    pugi::xml_node envelope;
    pugi::xml_node request;  // the Body's element
    std::string operation;
    std::string service_uri;
    std::string line;
    std::optional<FaultAnswer> fault;
};

CameraService::CameraService(Settings settings, PtzModel& model, std::string listen_host, int listen_port)
    : settings_(std::move(settings)), model_(model), listen_host_(std::move(listen_host)), listen_port_(listen_port) {
    sync_model_locked();
}

// The caller holds mutex_, except in the constructor, where no other thread can know the object
// yet. Code that may have changed the motor or the lens must call this to pass them on.
void CameraService::sync_model_locked() {
    model_.set_motor(settings_.motor);
    model_.set_lens(settings_.lens);
}

void CameraService::set_listen_port(int port) {
    std::lock_guard lock(mutex_);
    listen_port_ = port;
}

std::vector<RequestRecord> CameraService::requests() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void CameraService::clear_requests() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

Settings CameraService::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

// The callback runs under mutex_, so no request sees half a change, and requests wait until it
// returns.
void CameraService::update(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(mutex_);
    change(settings_);
    sync_model_locked();
}

std::string CameraService::apply_settings_text(std::string_view text) {
    std::lock_guard lock(mutex_);
    // The text is applied to a copy, so an error leaves the settings as they were. The onvif::
    // prefix is needed to reach the free function, as the bare name would find this method.
    Settings changed = settings_;
    std::string error = onvif::apply_settings_text(changed, text);
    if (error.empty()) settings_ = std::move(changed);
    sync_model_locked();
    return error;
}

// The caller holds mutex_. In the Odd style the address is wrapped in white space, so a client has
// to trim it before use.
std::string CameraService::xaddr(const std::string& path) const {
    const std::string host = settings_.xaddr_host.empty() ? listen_host_ : settings_.xaddr_host;
    const std::string address = "http://" + host + ":" + std::to_string(listen_port_) + path;
    if (settings_.prefixes == PrefixStyle::Odd) return "\n   " + address + " \n";
    return address;
}

Answer CameraService::handle(std::string_view path, std::string_view content_type, std::string_view body,
                             std::uint64_t connection, const HttpRequest& http) {
    // Taken before the lock, so the time is that of arrival even if the request then waits for
    // another to finish.
    const std::int64_t received_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::lock_guard lock(mutex_);
    RequestRecord record;
    record.connection = connection;
    record.received_ns = received_ns;
    record.http_auth = authorization_scheme(http.authorization);
    Answer answer;
    const PrefixStyle style = settings_.prefixes;

    pugi::xml_document doc;
    Call call;
    call.path = path;
    if (!content_type.starts_with("application/soap+xml")) {
        record.line = "(not SOAP 1.2: " + std::string(content_type) + ")";
        call.fault = FaultAnswer{415, "Sender", "", "Content-Type must be application/soap+xml", "wrong content type"};
    } else if (!doc.load_buffer(body.data(), body.size())) {
        record.line = "(unreadable XML)";
        call.fault = FaultAnswer{400, "Sender", "ter:WellFormed", "The request is not well-formed XML", "bad XML"};
    } else {
        // An empty Body leaves the operation empty. The envelope is judged only after these are
        // read, so even a refused one is recorded by its operation.
        call.envelope = doc.document_element();
        call.request = first_element(child(call.envelope, "Body"));
        call.operation = std::string(local_part(call.request.name()));
        call.service_uri = namespace_of(call.request);
        record.line = call.operation.empty() ? "(empty Body)" : call.operation;
        if (local_part(call.envelope.name()) != "Envelope" || namespace_of(call.envelope) != uri::soap)
            call.fault = FaultAnswer{400, "VersionMismatch", "", "Expected a SOAP 1.2 envelope", "not SOAP 1.2"};
    }
    // The web server asks for HTTP Digest before any SOAP is read.
    const std::string http_refusal =
        settings_.http_digest
            ? digest_.check(http.method, path, http.authorization, settings_.user, settings_.password)
            : std::string();
    // A Digest refusal replaces any fault found above, but the parsing done there still lets the
    // record name the operation.
    if (!http_refusal.empty()) {
        if (body.empty()) record.line = "(empty request)";
        answer = {401, "401 Unauthorized\n", "text/plain", digest_.challenge()};
        record.outcome = "HTTP 401 (" + http_refusal + ")";
    } else {
        // dispatch() may set call.line and then refuse, so the detailed line is taken over either
        // way.
        if (!call.fault) {
            answer = dispatch(call);
            record.line = call.line.empty() ? record.line : call.line;
        }
        // Sign-in failures can be worded as WS-Security faults: WsseSoap11 sends status 500 as
        // text/xml, any other choice but Onvif sends 400. The client gets the same general text
        // whatever went wrong, while the record keeps the exact reason.
        if (call.fault && call.fault->sign_in && settings_.sign_in_fault != SignInFault::Onvif) {
            const bool soap11 = settings_.sign_in_fault == SignInFault::WsseSoap11;
            answer.status = soap11 ? 500 : 400;
            answer.body = wsse_fault_reply(style, soap11, "FailedAuthentication",
                                           "The security token could not be authenticated or authorized");
            if (soap11) answer.content_type = "text/xml; charset=utf-8";
            record.outcome = "wsse:FailedAuthentication (" + call.fault->why + ")";
        } else if (call.fault) {
            answer.status = call.fault->status;
            answer.body = fault_reply(style, call.fault->code, call.fault->subcode, call.fault->reason);
            // The subcode names the outcome if there is one: "ter:NoProfile (unknown profile)",
            // but "Sender (wrong content type)" for the 415 above.
            record.outcome = (call.fault->subcode.empty() ? call.fault->code : call.fault->subcode) + " (" +
                             call.fault->why + ")";
        } else {
            record.outcome = "ok";
        }
    }
    // Kept in full for refused requests too, so records_ grows with the traffic until
    // clear_requests().
    record.request = std::string(body);
    record.reply = answer.body;
    records_.push_back(std::move(record));
    return answer;
}

// Runs under handle()'s lock and checks in a fixed order: path, service, sign-in, faults on
// demand, then the operation itself. The returned Answer counts only if call.fault is still unset.
Answer CameraService::dispatch(Call& call) {
    const Settings& s = settings_;
    const std::string& op = call.operation;
    const pugi::xml_node rq = call.request;
    auto fail = [&](int status, std::string subcode, std::string reason, std::string why) {
        call.fault = FaultAnswer{status, "Sender", std::move(subcode), std::move(reason), std::move(why)};
        return Answer{};
    };

    // The record line: the operation and the values a test wants to see.
    const std::string profile = optional_text(rq, "ProfileToken");
    // Written before any check, with the values as sent, so a refused move is recorded in full. A
    // move without Zoom gives "ContinuousMove profile=P1 x=0.5 y=0 zoom=none".
    if (op == "ContinuousMove") {
        const pugi::xml_node velocity = child(rq, "Velocity");
        const pugi::xml_node pan_tilt = child(velocity, "PanTilt");
        call.line = op + " profile=" + profile + " x=" + raw_attribute(pan_tilt, "x") + " y=" +
                    raw_attribute(pan_tilt, "y") + " zoom=" + raw_attribute(child(velocity, "Zoom"), "x");
    } else if (op == "Stop") {
        call.line = op + " profile=" + profile + " pantilt=" + optional_text(rq, "PanTilt") +
                    " zoom=" + optional_text(rq, "Zoom");
    } else if (op == "GotoPreset" || op == "SetPreset" || op == "RemovePreset") {
        call.line = op + " profile=" + profile + " preset=" + optional_text(rq, "PresetToken");
    } else if (op == "GetPresets" || op == "GetStatus") {
        call.line = op + " profile=" + profile;
    } else if (op == "RelativeMove") {
        call.line = relative_move_line(rq, profile);
    } else {
        call.line = op;
    }

    const char* path_service = service_of_path(s, call.path);
    if (!path_service) return fail(404, "ter:ActionNotSupported", "No service at this address", "unknown path");
    if (call.service_uri != path_service)
        return fail(400, "ter:ActionNotSupported", "Operation not offered by this service", "wrong service");

    // The camera's own clock, shifted by clock_offset. The sign-in check and GetSystemDateAndTime
    // share it, so a client can read the time first, without signing in, and date its token to
    // match.
    const auto camera_now = std::chrono::system_clock::now() + s.clock_offset;
    if (op != "GetSystemDateAndTime") {
        const std::string refused =
            check_username_token(call.envelope, {s.user, s.password, camera_now, s.freshness}, nonces_);
        if (!refused.empty()) {
            // The returned Answer is dropped here, because the stored fault must still be marked
            // as a sign-in refusal.
            fail(400, "ter:NotAuthorized", "Sender not authorized", refused);
            call.fault->sign_in = true;
            return {};
        }
    }
    // Comes after sign-in, so a request with bad credentials does not use up a fault set for its
    // operation.
    if (auto f = settings_.faults.find(op); f != settings_.faults.end()) {
        // Copied, as the next line may erase the entry. With remaining 2 the count goes 2, 1, 0:
        // two requests fail and the third is served. A count of 0 or less is not counted down, so
        // the fault stays.
        const FaultSpec fault = f->second;
        if (fault.remaining > 0 && --f->second.remaining == 0) settings_.faults.erase(f);
        return fail(400, fault.subcode, fault.reason, "fault on demand");
    }

    const std::string response = op + "Response";
    const bool known_profile = std::find(s.profiles.begin(), s.profiles.end(), profile) != s.profiles.end();
    auto no_profile = [&] { return fail(400, "ter:NoProfile", "No such profile: " + profile, "unknown profile"); };
    // Searches settings_ rather than the const s, since callers change or erase what is found. An
    // entry without a token matches nothing, not even an empty token.
    auto find_preset = [&](const std::string& token) {
        return std::find_if(settings_.presets.begin(), settings_.presets.end(),
                            [&](const PresetEntry& p) { return p.token == token; });
    };

    if (call.service_uri == uri::device) {
        ReplyWriter w(s.prefixes, uri::device, response.c_str());
        if (op == "GetSystemDateAndTime") {
            pugi::xml_node sdt = w.service(w.root(), "SystemDateAndTime");
            w.schema_text(sdt, "DateTimeType", "Manual");
            w.schema_text(sdt, "DaylightSavings", "false");
            w.schema_text(w.schema(sdt, "TimeZone"), "TZ", "UTC0");
            write_date_time(w, sdt, "UTCDateTime", camera_now);
            // Same instant as UTC, because the zone sent above is UTC0.
            write_date_time(w, sdt, "LocalDateTime", camera_now);
        } else if (op == "GetCapabilities") {
            if (!s.answer_capabilities)
                return fail(400, "ter:ActionNotSupported", "GetCapabilities is not supported", "switched off");
            pugi::xml_node caps = w.service(w.root(), "Capabilities");
            w.schema_text(w.schema(caps, "Device"), "XAddr", xaddr(kDevicePath));
            pugi::xml_node media = w.schema(caps, "Media");
            w.schema_text(media, "XAddr", xaddr(s.media_path));
            pugi::xml_node streaming = w.schema(media, "StreamingCapabilities");
            w.schema_text(streaming, "RTPMulticast", "false");
            w.schema_text(streaming, "RTP_TCP", "true");
            w.schema_text(streaming, "RTP_RTSP_TCP", "true");
            w.schema_text(w.schema(caps, "PTZ"), "XAddr", xaddr(s.ptz_path));
        } else if (op == "GetServices") {
            if (!s.answer_services)
                return fail(400, "ter:ActionNotSupported", "GetServices is not supported", "switched off");
            // The same settings feed service_of_path(), so a path given out here is one that
            // dispatch() accepts.
            const std::pair<const char*, std::string> services[] = {
                {uri::device, kDevicePath}, {uri::media, s.media_path}, {uri::ptz, s.ptz_path}};
            for (const auto& [ns, path] : services) {
                pugi::xml_node service = w.service(w.root(), "Service");
                w.service_text(service, "Namespace", ns);
                w.service_text(service, "XAddr", xaddr(path));
                pugi::xml_node version = w.service(service, "Version");
                w.schema_text(version, "Major", "2");
                w.schema_text(version, "Minor", "60");
            }
        } else if (op == "GetDeviceInformation") {
            w.service_text(w.root(), "Manufacturer", s.manufacturer);
            w.service_text(w.root(), "Model", s.model);
            w.service_text(w.root(), "FirmwareVersion", "1.0");
            w.service_text(w.root(), "SerialNumber", "CAMSIM-0001");
            w.service_text(w.root(), "HardwareId", "camsim");
        } else {
            return fail(400, "ter:ActionNotSupported", "Unknown operation " + op, "unknown operation");
        }
        return soap_answer(w.finish(s.reply_padding));
    }

    if (call.service_uri == uri::media) {
        if (op != "GetProfiles")
            return fail(400, "ter:ActionNotSupported", "Unknown operation " + op, "unknown operation");
        ReplyWriter w(s.prefixes, uri::media, response.c_str());
        // These tokens are the ones known_profile tests, so a client must send one of them back in
        // its moves.
        for (const std::string& token : s.profiles) {
            pugi::xml_node p = w.service(w.root(), "Profiles");
            p.append_attribute("token") = token.c_str();
            p.append_attribute("fixed") = "true";
            w.schema_text(p, "Name", "Profile " + token);
            fill_ptz_configuration(w, w.schema(p, "PTZConfiguration"), s);
        }
        return soap_answer(w.finish(s.reply_padding));
    }

    // PTZ
    ReplyWriter w(s.prefixes, uri::ptz, response.c_str());
    if (op == "GetConfigurations") {
        fill_ptz_configuration(w, w.service(w.root(), "PTZConfiguration"), s);
        return soap_answer(w.finish(s.reply_padding));
    }
    // These operations write straight into w; if one is refused, w is dropped with whatever it
    // held.
    if (is_ptz_extra(op)) {
        if (ptz_extra_needs_profile(op) && !known_profile) return no_profile();
        if (const auto refused = answer_ptz_extra(op, rq, s, model_, w))
            return fail(400, refused->subcode, refused->reason, "refused");
        return soap_answer(w.finish(s.reply_padding));
    }
    if (op == "GetPresets") {
        if (!known_profile) return no_profile();
        for (const PresetEntry& p : s.presets) {
            pugi::xml_node preset = w.service(w.root(), "Preset");
            // A preset may lack a token or a name, and the reply then leaves that part out instead
            // of sending it empty.
            if (p.token) preset.append_attribute("token") = p.token->c_str();
            if (p.name) w.schema_text(preset, "Name", *p.name);
            pugi::xml_node position = w.schema(preset, "PTZPosition");
            pugi::xml_node pt = w.schema(position, "PanTilt");
            pt.append_attribute("x") = format_number(p.position.pan).c_str();
            pt.append_attribute("y") = format_number(p.position.tilt).c_str();
            w.schema(position, "Zoom").append_attribute("x") = format_number(p.position.zoom).c_str();
        }
        return soap_answer(w.finish(s.reply_padding));
    }
    // All parts are read and checked before the model is touched, so a refused move leaves the
    // present motion alone.
    if (op == "ContinuousMove") {
        if (!known_profile) return no_profile();
        const pugi::xml_node velocity = child(rq, "Velocity");
        const pugi::xml_node pan_tilt = child(velocity, "PanTilt");
        const pugi::xml_node zoom = child(velocity, "Zoom");
        // A part left out leaves that axis still: this camera moves only what it is told.
        double pan = 0, tilt = 0, zoom_speed = 0;
        if (pan_tilt) {
            const auto x = number(pan_tilt, "x"), y = number(pan_tilt, "y");
            if (!x || !y) return fail(400, "ter:InvalidArgVal", "PanTilt needs numbers x and y", "bad PanTilt");
            pan = *x;
            tilt = *y;
        }
        if (zoom) {
            const auto x = number(zoom, "x");
            if (!x) return fail(400, "ter:InvalidArgVal", "Zoom needs a number x", "bad Zoom");
            zoom_speed = *x;
        }
        // The limits are inclusive: -1 and 1 pass, 1.01 is refused rather than clamped. NaN, which
        // would slip through these comparisons, was already refused by number().
        if (std::abs(pan) > 1 || std::abs(tilt) > 1 || std::abs(zoom_speed) > 1)
            return fail(400, "ter:InvalidVelocity", "Velocity outside [-1, 1]", "velocity out of range");
        model_.set_velocity(pan, tilt, zoom_speed);
        return soap_answer(w.finish(s.reply_padding));
    }
    if (op == "Stop") {
        if (!known_profile) return no_profile();
        const pugi::xml_node pt = child(rq, "PanTilt");
        const pugi::xml_node z = child(rq, "Zoom");
        // A camera that answers a Stop and goes on moving, as some do now and then.
        if (settings_.ignored_stops > 0) {
            // Counted only for a known profile and recorded as "ok": with 2 here, two Stops change
            // nothing and the third reaches the model.
            --settings_.ignored_stops;
            return soap_answer(w.finish(s.reply_padding));
        }
        // A part left out counts as true, and XML booleans may be "true" or "1". A Stop with
        // PanTilt false and no Zoom therefore halts the zoom alone.
        model_.stop(!pt || text_of(pt) == "true" || text_of(pt) == "1", !z || text_of(z) == "true" || text_of(z) == "1");
        return soap_answer(w.finish(s.reply_padding));
    }
    if (op == "GotoPreset" || op == "SetPreset" || op == "RemovePreset") {
        if (!known_profile) return no_profile();
        const pugi::xml_node token_node = child(rq, "PresetToken");
        const std::string token = text_of(token_node);
        // Only a SetPreset without a token makes a new preset; with one it must name an existing
        // preset, as for the other two operations.
        if (op == "SetPreset" && !token_node) {
            std::string new_token;
            // Goes on past tokens already in use: if the counter stands at 1 and Preset_1 exists,
            // the new token is Preset_2. Removing a preset does not turn the counter back.
            do new_token = "Preset_" + std::to_string(next_preset_++);
            while (find_preset(new_token) != settings_.presets.end());
            const pugi::xml_node name = child(rq, "PresetName");
            // substr(7) cuts off "Preset_", so Preset_3 is named "Preset 3" unless the client sent
            // a name.
            settings_.presets.push_back(
                {new_token, name ? text_of(name) : "Preset " + new_token.substr(7), model_.position()});
            w.service_text(w.root(), "PresetToken", new_token);
            return soap_answer(w.finish(s.reply_padding));
        }
        const auto preset = find_preset(token);
        if (!token_node || preset == settings_.presets.end())
            return fail(400, "ter:NoToken", "No such preset: " + token, "unknown preset");
        if (op == "GotoPreset") {
            model_.move_to(preset->position);
        } else if (op == "SetPreset") {
            // Overwrites the entry in place, so its token and its position in the list stay; the
            // name changes only if one was sent.
            preset->position = model_.position();
            if (const pugi::xml_node name = child(rq, "PresetName")) preset->name = text_of(name);
            w.service_text(w.root(), "PresetToken", token);
        } else {
            settings_.presets.erase(preset);
        }
        return soap_answer(w.finish(s.reply_padding));
    }
    // A new PTZ operation needs its branch above this line, or it ends here as unknown.
    return fail(400, "ter:ActionNotSupported", "Unknown operation " + op, "unknown operation");
}

}  // namespace camsim::onvif

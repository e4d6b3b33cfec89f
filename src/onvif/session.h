// An ONVIF session with one camera: device management, media and PTZ.
//
//   Session cam("192.168.1.10", 8899, "admin", password);   // measures the camera's clock
//   auto profiles = cam.get_profiles();                       // finds the media address first
//   auto configs  = cam.get_configurations();                 // finds the PTZ address first
//   cam.continuous_move(profiles[0].token, velocity);
//   cam.stop(profiles[0].token, {.pan_tilt = true, .zoom = true});
//
// Every failure is thrown as OnvifError (error.h) whose what() is readable.
// Requests go to the host and port given here; service paths come from
// GetCapabilities, else GetServices, else "/onvif/media_service" and
// "/onvif/ptz_service". Requests are signed with the camera's clock (measured at
// open and again after a NotAuthorized fault, after which the request is retried
// once). One keep-alive connection serves all requests.
//
// Not thread-safe: use a session from one thread at a time (any thread).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "onvif/camera_clock.h"
#include "onvif/http_transport.h"
#include "onvif/replies.h"
#include "onvif/types.h"

namespace kavrel::onvif {

struct Request;

using SessionOptions = TransportOptions;

class Session {
public:
    // Opens the session: one unsigned GetSystemDateAndTime to learn the camera's
    // clock. Throws when the camera cannot be reached.
    Session(std::string host, int port, std::string user, std::string password, SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const SessionOptions& options() const;
    void set_options(const SessionOptions& options);

    // --- Device management
    DeviceInformation get_device_information();
    // Asks the camera again (unsigned) and keeps the new offset.
    ClockReading measure_clock();
    ClockReading clock() const { return clock_; }

    // --- Media
    std::vector<Profile> get_profiles();

    // --- PTZ
    std::vector<PtzConfiguration> get_configurations();
    void continuous_move(const std::string& profile_token, const PtzSpeed& velocity);
    void stop(const std::string& profile_token, const StopAxes& axes = {});
    // An absent preset token fails with OnvifError(Usage): the operation requires one.
    void goto_preset(const std::string& profile_token, const std::optional<std::string>& preset_token);
    // Stores the current position; without a token the camera makes a new preset.
    // Returns the preset's token.
    std::string set_preset(const std::string& profile_token, const std::optional<std::string>& preset_token = {});
    void remove_preset(const std::string& profile_token, const std::optional<std::string>& preset_token);
    std::vector<Preset> get_presets(const std::string& profile_token);
    std::vector<PtzNode> get_nodes();
    // The spaces the configuration allows.
    PtzSpaces get_configuration_options(const std::string& configuration_token);
    void relative_move(const std::string& profile_token, const PtzVector& translation);

    // --- Service addresses: the full URL a service's requests go to (resolving
    // the media and PTZ paths on first use).
    std::string service_url(Service service);

private:
    Reply call(const Request& request);
    Reply send_once(const Request& request, const std::string& url);
    void resolve_service_paths();

    std::string host_;
    int port_;
    std::string user_;
    std::string password_;
    std::unique_ptr<HttpTransport> transport_;
    ClockReading clock_;
    std::map<Service, std::string> paths_;
    bool paths_resolved_ = false;
};

}  // namespace kavrel::onvif

/*
 * Opens a session, takes the first media profile and the first configuration's default speed, then
 * reads the presets if asked. run_setup fills one SetupResult step by step and turns a standard
 * exception into its error text, so callers must check error even when session is set.
 */
#include "ptz/ptz_setup.h"

#include <exception>
#include <stdexcept>

#include "onvif/session.h"

namespace kavrel::ptz {

onvif::PtzSpeed velocity_template(onvif::Session& ptz) {
    const std::vector<onvif::PtzConfiguration> configurations = ptz.get_configurations();
    if (configurations.empty()) throw std::runtime_error("kamera nie podała żadnej konfiguracji PTZ");
    if (!configurations.front().default_speed)
        throw std::runtime_error("kamera nie podała domyślnej prędkości PTZ");
    return *configurations.front().default_speed;
}

namespace {

// A failure here stays in read.error and leaves the set-up itself successful. An empty presets
// list with neither no_profiles nor error set means the camera reported none.
void read_presets(onvif::Session& session, SetupResult::PresetRead& read) {
    try {
        const std::vector<onvif::Profile> profiles = session.get_profiles();
        if (profiles.empty()) {
            read.no_profiles = true;
            return;
        }
        read.presets = session.get_presets(profiles[0].token);
    } catch (const std::exception& e) {
        read.error = e.what();
    }
}

}  // namespace

SetupResult run_setup(const SetupRequest& request) {
    SetupResult result;
    try {
        // The user is always "admin"; the Login field serves the preset records only.
        result.session = std::make_shared<onvif::Session>(request.ip, request.port, "admin", request.password,
                                                          request.options);
        const std::vector<onvif::Profile> profiles = result.session->get_profiles();
        if (profiles.empty()) {
            if (request.style == PadStyle::PreparedRequest) throw std::runtime_error("kamera nie ma profili mediów");
            throw std::runtime_error(request.family == "Videolink" ? "Nie można uzyskać profilu dla kamery videolink"
                                                                   : "Nie można uzyskać profilu dla kamery setoong");
        }
        // Stored before the velocity request: a camera with a profile but no default speed still
        // returns session and first_profile beside the error.
        result.first_profile = profiles.front();
        result.velocity = velocity_template(*result.session);
    } catch (const std::exception& e) {
        result.error = e.what();
        return result;
    }
    if (request.read_presets) {
        // Filled before the read, so its presence tells that a read was tried, whatever came of
        // it.
        result.preset_read.emplace();
        read_presets(*result.session, *result.preset_read);
    }
    return result;
}

}  // namespace kavrel::ptz

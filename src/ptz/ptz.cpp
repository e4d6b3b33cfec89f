// CameraApp's PTZ session and pad. The session arrives with the ONVIF client.
#include "app/camera_app.h"

namespace kavrel {

void CameraApp::init_onvif(const std::string& /*ip*/, const std::string& /*password*/,
                           const std::string& /*camera_type*/) {
    // Not built yet: connecting opens no PTZ session.
}

}  // namespace kavrel

// CameraApp's update check. Not built yet.
#include "app/camera_app.h"

namespace kavrel {

void CameraApp::check_for_updates() {
    // Not built yet: start-up asks no update server.
}

}  // namespace kavrel

// CameraApp's preset tour controls. Not built yet.
#include "app/camera_app.h"

namespace kavrel {

void CameraApp::stop_rotation() {
    // Not built yet: there is no tour to stop.
    is_rotating_ = false;
}

}  // namespace kavrel

// CameraApp's preset operations. Not built yet.
#include "app/camera_app.h"

namespace kavrel {

void CameraApp::update_presets() {
    // Not built yet: connecting reads no presets.
}

}  // namespace kavrel

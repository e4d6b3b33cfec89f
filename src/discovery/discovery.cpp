// CameraApp's camera discovery. Not built yet.
#include "app/camera_app.h"

namespace kavrel {

void CameraApp::process_queue() {
    // Not built yet: the discovery queue has no producers.
}

}  // namespace kavrel

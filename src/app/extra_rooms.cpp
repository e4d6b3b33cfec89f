// CameraApp's extra rooms: capabilities beyond the named ones (motion, steering to a point,
// sound), each a class of its own in a folder of its own that owns its state and widgets. This
// is the one place where CameraApp makes them and wires them to the other rooms, through a few
// calls and Qt signals each; docs/ARCHITECTURE.md says how a new one joins.
#include "app/camera_app.h"

namespace kavrel {

// Runs once the widgets exist and before the first page is shown: a room made here places its
// widgets by name (app/page_layout.cpp) and connects its signals here.
void CameraApp::wire_extra_rooms() {}

// Runs when the window closes, after the tour, the timelapse and the media have ended and before
// the stream stops: a room stops its threads here, every wait bounded.
void CameraApp::end_extra_rooms() {}

}  // namespace kavrel

// Live timestamps for the frames the pacer pushes: each buffer gets the pipeline's running time
// at the moment it leaves the appsrc, in the appsrc's streaming thread (which runs only while the
// pipeline plays, so the element's clock and base time are both in place).
//
// appsrc's own do-timestamp stamps at push time instead, from whatever clock and base time the
// element holds then. On the way to PLAYING a pipeline hands out its clock before the base time,
// so a frame pushed in between is stamped with the clock's absolute time (hours since boot). The
// server's sink waits for that time before sending anything more, and the shared pipeline is
// stuck for every client from then on.
#pragma once

#include <gst/gst.h>

namespace camsim {

// Stamps every buffer leaving `appsrc` (PTS and DTS) with the running time; earlier stamps are
// replaced. Install it before other probes on that pad that read the timestamps.
void stamp_frames_when_taken(GstElement* appsrc);

}  // namespace camsim

// The live view's state beside CameraApp: the stream and the display loop that shows it, the
// picture's label and its notice, the connect's set-up under way, and the full-screen view.
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>
#include <utility>

#include "app/worker_jobs.h"
#include "display/display_stats.h"
#include "display/picture_wait.h"

class QLabel;
class QTimer;
class QWidget;

namespace kavrel {

class Frame;
class FrameHandoff;
class FullScreenView;
class VideoStream;

struct LiveViewRoom {
    std::unique_ptr<VideoStream> video_stream;
    QLabel* video_label = nullptr;  // a VideoLabel (display/video_label.h)

    // The display loop: started once, by the first connect whose set-up passes.
    bool update_thread = false;
    int display_loop_starts = 0;
    QTimer* display_timer = nullptr;
    std::unique_ptr<FrameHandoff> frame_queue;
    DisplayStats display_stats;

    // The notice in the picture area while no picture comes.
    PictureWaitWatch picture_wait;
    QTimer* picture_wait_timer = nullptr;

    // The connect's set-up: its cancel flag is set while one runs; the id tells the result of
    // a set-up that was dropped meanwhile.
    WorkerJobs::Cancel connect_setup_cancel;
    std::uint64_t connect_setup_id = 0;

    // Full screen (nullptr until first entered), and where the focus goes back to.
    QPointer<FullScreenView> full_screen;
    QPointer<QWidget> focus_before_full_screen;

    // Which camera is current; it changes at every connect and disconnect. An operation's answer
    // is applied only while the camera it started on is still current.
    using CameraTurn = std::pair<std::uint64_t, bool>;
    CameraTurn camera_turn() const { return {connect_setup_id, video_stream != nullptr}; }

    // Shows a new picture where the picture is on screen now: the full-screen view or video_label.
    bool show_live_frame(const Frame& frame);
};

}  // namespace kavrel

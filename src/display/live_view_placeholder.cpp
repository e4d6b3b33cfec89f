// CameraApp's live view: the notice in the picture area while no picture comes.
#include "app/camera_app.h"

#include <QTimer>

#include "camera/live_view_room.h"
#include "display/full_screen_view.h"
#include "display/picture_placeholder.h"
#include "display/video_label.h"

namespace kavrel {

namespace {
// How often the area looks whether the pictures stopped: a loss shows within this after 2 s.
constexpr int kLookMs = 250;
}  // namespace

void CameraApp::create_picture_placeholder() {
    live_->picture_wait_timer = new QTimer(this);
    live_->picture_wait_timer->setInterval(kLookMs);
    connect(live_->picture_wait_timer, &QTimer::timeout, this, &CameraApp::refresh_picture_placeholder);
    live_->picture_wait_timer->start();
    // A new reason shows at once.
    connect(this, &CameraApp::stream_problem_changed, this, &CameraApp::refresh_picture_placeholder);
    refresh_picture_placeholder();
}

void CameraApp::refresh_picture_placeholder() {
    if (shut_down_) {
        live_->picture_wait_timer->stop();
        return;
    }
    // Where pictures are drawn now: the full-screen view while it is shown. The pictures are
    // counted by the display loop, not by a label: entering or leaving full screen hands the
    // picture on show over, which is no new picture of the camera.
    auto* label = full_screen_shown() ? full_screen_view()->label() : static_cast<VideoLabel*>(live_->video_label);
    const PictureWait wait =
        live_->picture_wait.check(live_->display_stats.frames_shown, label->has_picture(), std::chrono::steady_clock::now());
    if (wait == PictureWait::None) {
        label->clear_placeholder();
        return;
    }
    // Unchanged, this draws nothing.
    label->show_placeholder({picture_wait_line(wait, language_), stream_problem_text()});
}

}  // namespace kavrel

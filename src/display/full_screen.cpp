// CameraApp's full screen: the live picture on the whole of the main window's monitor, fed by
// the display loop while shown; the main window stays as it is underneath.
#include "app/camera_app.h"

#include <QApplication>
#include <QLabel>

#include "camera/live_view_room.h"
#include "display/full_screen_view.h"
#include "display/video_label.h"
#include "video/video_stream.h"
#include "ptz/ptz_keys.h"
#include "ptz/ptz_room.h"

namespace kavrel {

FullScreenView* CameraApp::full_screen_view() const { return live_->full_screen; }

bool CameraApp::full_screen_shown() const { return live_->full_screen && live_->full_screen->isVisible(); }

void CameraApp::enter_full_screen() {
    if (shut_down_ || full_screen_shown()) return;
    if (!live_->full_screen) {
        live_->full_screen = new FullScreenView(master_);
        connect(live_->full_screen, &FullScreenView::leave_requested, this, [this] { leave_full_screen(); });
        if (ptz_->ptz_keys) ptz_->ptz_keys->watch(live_->full_screen);
    }
    live_->focus_before_full_screen = QApplication::focusWidget();
    // Keys held on the picture are let go here: the view takes the keyboard.
    if (ptz_->ptz_keys) ptz_->ptz_keys->release_all();
    live_->full_screen->show_on(master_->screen());
    // The picture on show comes along (also after a disconnect); the next ones follow.
    if (const auto& last = static_cast<VideoLabel*>(live_->video_label)->frame()) live_->full_screen->show_frame(*last);
    if (live_->video_stream) {
        const QSize size = live_->full_screen->picture_size();
        live_->video_stream->set_shown_size(size.width(), size.height());
    }
}

void CameraApp::leave_full_screen() {
    if (!full_screen_shown()) return;
    live_->full_screen->hide();
    if (shut_down_) return;  // the window closes: nothing to give back
    if (ptz_->ptz_keys) ptz_->ptz_keys->release_all();
    auto* label = static_cast<VideoLabel*>(live_->video_label);
    if (live_->video_stream) live_->video_stream->set_shown_size(label->width(), label->height());
    // The window's picture catches up with the last one shown full screen.
    const auto& last = live_->full_screen->label()->frame();
    if (last) label->show_frame(*last);
    master_->activateWindow();
    if (live_->focus_before_full_screen) live_->focus_before_full_screen->setFocus(Qt::ActiveWindowFocusReason);
}

bool LiveViewRoom::show_live_frame(const Frame& frame) {
    if (full_screen && full_screen->isVisible()) {
        const bool drawn = full_screen->show_frame(frame);
        // A new source size refits the view: the reader follows (one atomic store).
        const QSize size = full_screen->picture_size();
        if (video_stream) video_stream->set_shown_size(size.width(), size.height());
        return drawn;
    }
    return static_cast<VideoLabel*>(video_label)->show_frame(frame);
}

}  // namespace kavrel

// CameraApp's full screen: the live picture on the whole of the main window's monitor, fed by
// the display loop while shown; the main window stays as it is underneath.
#include "app/camera_app.h"

#include <QApplication>
#include <QLabel>

#include "display/full_screen_view.h"
#include "display/video_label.h"
#include "video/video_stream.h"
#include "ptz/ptz_keys.h"

namespace kavrel {

FullScreenView* CameraApp::full_screen_view() const { return full_screen_; }

bool CameraApp::full_screen_shown() const { return full_screen_ && full_screen_->isVisible(); }

void CameraApp::enter_full_screen() {
    if (shut_down_ || full_screen_shown()) return;
    if (!full_screen_) {
        full_screen_ = new FullScreenView(master_);
        connect(full_screen_, &FullScreenView::leave_requested, this, [this] { leave_full_screen(); });
        if (ptz_keys_) ptz_keys_->watch(full_screen_);
    }
    focus_before_full_screen_ = QApplication::focusWidget();
    // Keys held on the picture are let go here: the view takes the keyboard.
    if (ptz_keys_) ptz_keys_->release_all();
    full_screen_->show_on(master_->screen());
    // The picture on show comes along (also after a disconnect); the next ones follow.
    if (const auto& last = static_cast<VideoLabel*>(video_label_)->frame()) full_screen_->show_frame(*last);
    if (video_stream_) {
        const QSize size = full_screen_->picture_size();
        video_stream_->set_shown_size(size.width(), size.height());
    }
}

void CameraApp::leave_full_screen() {
    if (!full_screen_shown()) return;
    full_screen_->hide();
    if (shut_down_) return;  // the window closes: nothing to give back
    if (ptz_keys_) ptz_keys_->release_all();
    auto* label = static_cast<VideoLabel*>(video_label_);
    if (video_stream_) video_stream_->set_shown_size(label->width(), label->height());
    // The window's picture catches up with the last one shown full screen.
    const auto& last = full_screen_->label()->frame();
    if (last) label->show_frame(*last);
    master_->activateWindow();
    if (focus_before_full_screen_) focus_before_full_screen_->setFocus(Qt::ActiveWindowFocusReason);
}

bool CameraApp::show_live_frame(const Frame& frame) {
    if (full_screen_shown()) {
        const bool drawn = full_screen_->show_frame(frame);
        // A new source size refits the view: the reader follows (one atomic store).
        const QSize size = full_screen_->picture_size();
        if (video_stream_) video_stream_->set_shown_size(size.width(), size.height());
        return drawn;
    }
    return static_cast<VideoLabel*>(video_label_)->show_frame(frame);
}

}  // namespace kavrel

// CameraApp's extra rooms: capabilities beyond the named ones (motion, steering to a point,
// sound), each a class of its own in a folder of its own that owns its state and widgets. This
// is the one place where CameraApp makes them and wires them to the other rooms, through a few
// calls and Qt signals each; docs/ARCHITECTURE.md says how a new one joins.
#include "app/camera_app.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include "camera/live_view_room.h"
#include "display/full_screen_view.h"
#include "display/video_label.h"
#include "sound/camera_sound.h"

namespace kavrel {

// Runs once the widgets exist and before the first page is shown: a room made here places its
// widgets by name (app/page_layout.cpp) and connects its signals here.
void CameraApp::wire_extra_rooms() {
    // The camera's sound: its control follows the picture (the window's label, the full-screen
    // view) and the language; the live view reads new streams with its feed
    // (camera/live_view.cpp asks capture_settings() and says when the stream ends).
    sound_ = new CameraSound(master_, {[this]() -> QWidget* { return live_->video_label; },
                                       [this]() -> QWidget* {
                                           return full_screen_shown() ? full_screen_view()->label() : nullptr;
                                       },
                                       [this] { return language_; }});
    connect(this, &CameraApp::picture_shown, sound_, &CameraSound::picture_shown);
    // After the window's own texts have followed the selector.
    if (auto* selector = master_->findChild<QComboBox*>("language_dropdown"))
        connect(selector, &QComboBox::currentTextChanged, sound_,
                [this] { QTimer::singleShot(0, sound_, &CameraSound::retranslate); });
}

// Runs when the window closes, after the tour, the timelapse and the media have ended and before
// the stream stops: a room stops its threads here, every wait bounded.
void CameraApp::end_extra_rooms() {
    if (sound_) sound_->shut_down();
}

}  // namespace kavrel

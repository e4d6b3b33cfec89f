// CameraApp's one place for the camera's sound: the control follows the picture (the window's
// label or the full-screen view) and the language; the stream is read with the sound's feed
// (camera/live_view.cpp asks capture_settings() for it and says when the stream ends).
#include "app/camera_app.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include "display/full_screen_view.h"
#include "display/video_label.h"
#include "sound/camera_sound.h"

namespace kavrel {

void CameraApp::wire_sound() {
    sound_ = new CameraSound(master_, {[this]() -> QWidget* { return video_label_; },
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

}  // namespace kavrel

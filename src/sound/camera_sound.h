// The camera's sound as the operator has it: a loudspeaker button ("sound_button") and a volume
// slider ("sound_volume_slider") under the picture's lower right corner, clear of the picture
// itself; in full screen the same pair ("full_screen_sound_button", ...) over the picture's
// lower right corner while the pointer moves there. Muted at the first start; the button's
// state and the volume are kept in the settings. With no sound in the stream the buttons are
// shown off, their tooltip saying that the camera sends no sound.
// CameraApp owns it and tells it three things: the reader's settings to use for a new stream,
// that the stream ended, and that a picture was shown (the control follows the picture).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "sound/sound_player.h"
#include "video/capture_source.h"

class QSlider;
class QTimer;
class QToolButton;
class QWidget;

namespace kavrel {

class CameraSound : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The window's picture label.
        std::function<QWidget*()> picture_label;
        // The full-screen view's label while it is shown, else nullptr.
        std::function<QWidget*()> full_screen_label;
        // The current language of the text table.
        std::function<std::string()> language;
    };

    CameraSound(QWidget* window, Hooks hooks);
    ~CameraSound() override;

    // The reader's settings for a new stream: the sound is fed from it.
    CaptureSettings capture_settings() const;
    // The stream was stopped (disconnect).
    void stream_ended();
    // After each picture shown: the control follows the picture.
    void picture_shown();
    // The texts again in the current language.
    void retranslate();
    // Ends the player at once (closing the window).
    void shut_down();

    sound::SoundPlayer& player() { return *player_; }

signals:
    // The stream's sound changed (told on the UI thread).
    void sound_state_changed();

private:
    struct Control {
        QPointer<QWidget> frame;
        QToolButton* button = nullptr;
        QSlider* slider = nullptr;
    };
    Control make_control(QWidget* parent, const QString& prefix);
    void set_on(bool on);
    void set_volume(int volume);
    void show_state();
    void show_state(Control& control);
    void place();
    void place_full_screen(bool show);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* window_;
    Hooks hooks_;
    std::shared_ptr<sound::SoundPlayer> player_;
    sound::SoundPlayer::State state_ = sound::SoundPlayer::State::NoStream;
    bool on_ = false;
    int volume_ = 80;
    Control main_;
    Control full_screen_;
    QPointer<QWidget> watched_label_;
    QPointer<QWidget> watched_full_screen_;
    QTimer* hide_full_screen_ = nullptr;
};

}  // namespace kavrel

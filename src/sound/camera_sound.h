// The camera's sound as the operator has it: a loudspeaker button ("sound_button") and a volume
// slider ("sound_volume_slider") in the corner of the picture, wherever the picture is shown
// (the window's label or the full-screen view), and the player behind them. Muted at the first
// start; the button's state and the volume are kept in the settings. With no sound in the
// stream the button is shown off, its tooltip saying that the camera sends no sound.
// CameraApp owns it and tells it three things: the reader's settings to use for a new stream,
// that the stream ended, and that a picture was shown (it follows the picture there).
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
class QToolButton;
class QWidget;

namespace kavrel {

class CameraSound : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The label the picture is shown in now (the window's or the full screen's).
        std::function<QWidget*()> picture_label;
        // The current language of the text table.
        std::function<std::string()> language;
    };

    CameraSound(QWidget* window, Hooks hooks);
    ~CameraSound() override;

    // The reader's settings for a new stream: the sound is fed from it.
    CaptureSettings capture_settings() const;
    // The stream was stopped (disconnect).
    void stream_ended();
    // After each picture shown: keeps the control on the picture and above it.
    void picture_shown();
    // The texts again in the current language.
    void retranslate();
    // Ends the player at once (closing the window).
    void shut_down();

    sound::SoundPlayer& player() { return *player_; }
    QToolButton* button() const { return button_; }
    QSlider* volume_slider() const { return slider_; }

signals:
    // The stream's sound changed (told on the UI thread).
    void sound_state_changed();

private:
    void show_state();
    void place();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* window_;
    Hooks hooks_;
    std::shared_ptr<sound::SoundPlayer> player_;
    sound::SoundPlayer::State state_ = sound::SoundPlayer::State::NoStream;
    QPointer<QWidget> control_;
    QToolButton* button_ = nullptr;
    QSlider* slider_ = nullptr;
    QPointer<QWidget> placed_on_;
    unsigned pictures_since_raise_ = 0;
};

}  // namespace kavrel

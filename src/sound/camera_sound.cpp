/*
 * Keeps one on/off state and one volume, and mirrors them in two controls: one in the window, the
 * other built on demand for the full-screen view. A change made on either goes through set_on or
 * set_volume, which pass it to the player, store it and refresh both controls. The player's state
 * arrives from another thread and is queued to the UI thread before it touches a widget.
 * picture_shown finds the labels to follow; from then on their events, seen in eventFilter, place,
 * show and hide the controls.
 */
#include "sound/camera_sound.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "common/settings.h"
#include "sound/sound_texts.h"

namespace kavrel {
namespace {

// In pixels, between the picture's edge and the control; doubled in full screen.
constexpr int kGap = 4;
// In full screen the control goes after this long without the pointer moving.
constexpr int kFullScreenShownMs = 3000;

}  // namespace

// The stored state is read before make_control runs, because the new widgets take their first
// values from on_ and volume_.
CameraSound::CameraSound(QWidget* window, Hooks hooks)
    : QObject(window), window_(window), hooks_(std::move(hooks)), player_(std::make_shared<sound::SoundPlayer>()) {
    // Only the text "false" starts with the sound on; any other value starts muted.
    on_ = settings::value(settings::kSoundMuted) == "false";
    bool readable = false;
    volume_ = settings::value(settings::kSoundVolume).toInt(&readable);
    // Text that is no number gives 80, and a number out of range goes to the nearest end, so "150"
    // gives 100.
    volume_ = readable ? std::clamp(volume_, 0, 100) : 80;
    player_->set_muted(!on_);
    player_->set_volume(volume_);

    main_ = make_control(window_, "");
    hide_full_screen_ = new QTimer(this);
    hide_full_screen_->setSingleShot(true);
    connect(hide_full_screen_, &QTimer::timeout, this, [this] { place_full_screen(false); });

    // Told on the reader's thread; shown on the UI thread.
    QPointer<CameraSound> self(this);
    player_->set_state_listener([self](sound::SoundPlayer::State state, const std::string&) {
        // Posted to qApp rather than to this object, which may be gone by the time the call runs;
        // the QPointer is checked only then, on the UI thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, state] {
                if (!self) return;
                self->state_ = state;
                self->show_state();
                emit self->sound_state_changed();
            },
            Qt::QueuedConnection);
    });
    show_state();
    place();
}

CameraSound::~CameraSound() { shut_down(); }

// The listener goes first, so that ending the player reports nothing more to this object. The
// player is shared with the capture settings and may outlive this object, which is why it is ended
// explicitly. The destructor calls this again after an explicit call.
void CameraSound::shut_down() {
    player_->set_state_listener(nullptr);
    player_->shut_down();
}

CameraSound::Control CameraSound::make_control(QWidget* parent, const QString& prefix) {
    Control control;
    control.frame = new QWidget(parent);
    control.frame->setObjectName(prefix + "sound_frame");
    auto* layout = new QHBoxLayout(control.frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    control.button = new QToolButton(control.frame);
    control.button->setObjectName(prefix + "sound_button");
    control.button->setCheckable(true);
    control.button->setChecked(on_);
    control.button->setAutoRaise(true);
    control.slider = new QSlider(Qt::Horizontal, control.frame);
    control.slider->setObjectName(prefix + "sound_volume_slider");
    control.slider->setRange(0, 100);
    control.slider->setValue(volume_);
    control.slider->setFixedWidth(90);
    layout->addWidget(control.button);
    layout->addWidget(control.slider);
    // Connected after the first values are set, so building a control neither writes settings nor
    // calls the player.
    connect(control.button, &QToolButton::toggled, this, [this](bool on) { set_on(on); });
    connect(control.slider, &QSlider::valueChanged, this, [this](int value) { set_volume(value); });
    return control;
}

// The setting holds the opposite sense, muted, so the value is inverted when stored.
void CameraSound::set_on(bool on) {
    if (on == on_) return;
    on_ = on;
    player_->set_muted(!on);
    settings::set_value(settings::kSoundMuted, on ? "false" : "true");
    show_state();
}

// A drag comes through here at each new slider value, and each one is applied and stored at once.
void CameraSound::set_volume(int volume) {
    if (volume == volume_) return;
    volume_ = volume;
    player_->set_volume(volume);
    settings::set_value(settings::kSoundVolume, QString::number(volume));
    show_state();
}

CaptureSettings CameraSound::capture_settings() const {
    CaptureSettings settings = capture_settings_from_environment();
    // Shares the player itself, so later mute and volume changes also act on a stream already
    // running.
    settings.sound = player_;
    return settings;
}

void CameraSound::stream_ended() { player_->forget(); }

void CameraSound::retranslate() { show_state(); }

void CameraSound::show_state() {
    show_state(main_);
    // The frame belongs to the full-screen window and its QPointer turns null when that window is
    // destroyed. The button and slider are plain pointers to its children, so they may be used
    // only after this check.
    if (full_screen_.frame) show_state(full_screen_);
    place();  // another text may take another width
}

void CameraSound::show_state(Control& control) {
    const std::string language = hooks_.language ? hooks_.language() : "Polski";
    const auto text = [&](sound::SoundText key) { return QString::fromStdString(sound::sound_text(language, key)); };
    const bool no_sound = state_ == sound::SoundPlayer::State::NoSound;
    // The widgets are made to match the state here, which is no action of the operator's, so their
    // signals are held back.
    const QSignalBlocker button_quiet(control.button);
    const QSignalBlocker slider_quiet(control.slider);
    control.button->setChecked(on_);
    control.slider->setValue(volume_);
    // With no sound in the stream the icon shows muted but on_ is kept, so the operator's choice
    // returns with the next stream that has sound.
    const bool sounding = on_ && !no_sound;
    control.button->setIcon(window_->style()->standardIcon(sounding ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted));
    control.button->setEnabled(!no_sound);
    control.slider->setEnabled(!no_sound);
    control.button->setToolTip(no_sound ? text(sound::SoundText::NoSound)
                                        : on_ ? text(sound::SoundText::TurnOff) : text(sound::SoundText::TurnOn));
    control.slider->setToolTip(text(sound::SoundText::Volume));
}

// Runs after each picture, so it does work only when a hook returns another label than the one
// being watched.
void CameraSound::picture_shown() {
    QWidget* label = hooks_.picture_label ? hooks_.picture_label() : nullptr;
    if (label != watched_label_) place();
    QWidget* full = hooks_.full_screen_label ? hooks_.full_screen_label() : nullptr;
    if (full != watched_full_screen_) {
        if (watched_full_screen_) watched_full_screen_->removeEventFilter(this);
        watched_full_screen_ = full;
        if (full) {
            // Without tracking, Qt sends mouse moves only while a button is held, and the control
            // would not appear on a plain move.
            full->setMouseTracking(true);
            full->installEventFilter(this);
        } else {
            place_full_screen(false);
        }
    }
}

// Under the picture's lower right corner, in the window's free space there.
void CameraSound::place() {
    QWidget* label = hooks_.picture_label ? hooks_.picture_label() : nullptr;
    if (!label || !main_.frame) return;
    if (watched_label_ != label) {
        if (watched_label_) watched_label_->removeEventFilter(this);
        watched_label_ = label;
        label->installEventFilter(this);
    }
    // Sized before it is placed, because the position depends on the width: a corner at (640, 480)
    // and a frame 120 wide put it at (520, 484).
    main_.frame->adjustSize();
    const QPoint corner = label->mapTo(window_, QPoint(label->width(), label->height()));
    main_.frame->move(corner.x() - main_.frame->width(), corner.y() + kGap);
    main_.frame->setVisible(label->isVisible());
}

// Over the picture's lower right corner, above the picture's own X window.
void CameraSound::place_full_screen(bool show) {
    QWidget* full = watched_full_screen_;
    if (!show || !full) {
        if (full_screen_.frame) full_screen_.frame->hide();
        return;
    }
    // A control can show only inside the window that owns it, so another full-screen window needs
    // a new one. The old frame is deleted later, from the event loop.
    if (!full_screen_.frame || full_screen_.frame->parentWidget() != full->window()) {
        if (full_screen_.frame) full_screen_.frame->deleteLater();
        full_screen_ = make_control(full->window(), "full_screen_");
        // An ordinary child is painted into its parent's surface and would stay hidden beneath a
        // native picture window; with a window of its own it can be raised above it.
        full_screen_.frame->setAttribute(Qt::WA_NativeWindow);
        full_screen_.frame->setAutoFillBackground(true);
        show_state(full_screen_);
    }
    full_screen_.frame->adjustSize();
    const QPoint corner = full->mapTo(full->window(), QPoint(full->width(), full->height()));
    // A corner at (1920, 1080) and a frame of 120 by 24 give (1792, 1048).
    full_screen_.frame->move(corner.x() - full_screen_.frame->width() - 2 * kGap,
                             corner.y() - full_screen_.frame->height() - 2 * kGap);
    full_screen_.frame->show();
    full_screen_.frame->raise();
    // Starting a running timer begins the wait anew, so the control stays while the pointer keeps
    // moving.
    hide_full_screen_->start(kFullScreenShownMs);
}

// Only observes: the events go on to the labels as usual.
bool CameraSound::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_label_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // Queued so that the control is placed once the event in hand has been handled, not in
            // the middle of it.
            QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    } else if (watched == watched_full_screen_) {
        if (event->type() == QEvent::MouseMove) place_full_screen(true);
        else if (event->type() == QEvent::Hide) place_full_screen(false);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kavrel

#include "sound/camera_sound.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include "app/texts.h"
#include "common/settings.h"

namespace kavrel {
namespace {

constexpr int kMargin = 6;
// How often the control is raised above the picture's own X window, in pictures.
constexpr unsigned kRaiseEvery = 50;

}  // namespace

CameraSound::CameraSound(QWidget* window, Hooks hooks)
    : QObject(window), window_(window), hooks_(std::move(hooks)), player_(std::make_shared<sound::SoundPlayer>()) {
    const bool muted = settings::value(settings::kSoundMuted) != "false";
    bool readable = false;
    int volume = settings::value(settings::kSoundVolume).toInt(&readable);
    if (!readable) volume = 80;
    volume = std::clamp(volume, 0, 100);
    player_->set_muted(muted);
    player_->set_volume(volume);

    control_ = new QWidget(window_);
    control_->setObjectName("sound_frame");
    // A window of its own, so that it can stand above the picture's own X window.
    control_->setAttribute(Qt::WA_NativeWindow);
    control_->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(control_);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    button_ = new QToolButton(control_);
    button_->setObjectName("sound_button");
    button_->setCheckable(true);
    button_->setChecked(!muted);
    button_->setAutoRaise(true);
    slider_ = new QSlider(Qt::Horizontal, control_);
    slider_->setObjectName("sound_volume_slider");
    slider_->setRange(0, 100);
    slider_->setValue(volume);
    slider_->setFixedWidth(80);
    layout->addWidget(button_);
    layout->addWidget(slider_);

    connect(button_, &QToolButton::toggled, this, [this](bool on) {
        player_->set_muted(!on);
        settings::set_value(settings::kSoundMuted, on ? "false" : "true");
        show_state();
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        player_->set_volume(value);
        settings::set_value(settings::kSoundVolume, QString::number(value));
    });
    // Told on the reader's thread; shown on the UI thread.
    QPointer<CameraSound> self(this);
    player_->set_state_listener([self](sound::SoundPlayer::State state, const std::string&) {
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

void CameraSound::shut_down() {
    player_->set_state_listener(nullptr);
    player_->shut_down();
}

CaptureSettings CameraSound::capture_settings() const {
    CaptureSettings settings = capture_settings_from_environment();
    settings.sound = player_;
    return settings;
}

void CameraSound::stream_ended() { player_->forget(); }

void CameraSound::retranslate() { show_state(); }

void CameraSound::show_state() {
    const std::string language = hooks_.language ? hooks_.language() : kDefaultLanguage;
    const auto text = [&](const char* key) { return QString::fromStdString(text_for(language, key)); };
    const bool no_sound = state_ == sound::SoundPlayer::State::NoSound;
    const bool on = button_->isChecked() && !no_sound;
    button_->setIcon(window_->style()->standardIcon(on ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted));
    button_->setEnabled(!no_sound);
    slider_->setEnabled(!no_sound);
    button_->setToolTip(no_sound ? text("Kamera nie przesyła dźwięku")
                                 : button_->isChecked() ? text("Wyłącz dźwięk kamery") : text("Włącz dźwięk kamery"));
    slider_->setToolTip(text("Głośność"));
}

void CameraSound::picture_shown() {
    QWidget* label = hooks_.picture_label ? hooks_.picture_label() : nullptr;
    if (label != placed_on_) {
        place();
        return;
    }
    // The picture's own X window is mapped with the first picture and after each return to it.
    if (++pictures_since_raise_ >= kRaiseEvery) {
        pictures_since_raise_ = 0;
        control_->raise();
    }
}

void CameraSound::place() {
    QWidget* label = hooks_.picture_label ? hooks_.picture_label() : nullptr;
    if (!label || !control_) return;
    if (placed_on_ != label) {
        if (placed_on_) placed_on_->removeEventFilter(this);
        placed_on_ = label;
        label->installEventFilter(this);
        QWidget* host = label->window();
        if (control_->parentWidget() != host) control_->setParent(host);
    }
    control_->adjustSize();
    const QPoint corner = label->mapTo(label->window(), QPoint(label->width(), label->height()));
    control_->move(corner.x() - control_->width() - kMargin, corner.y() - control_->height() - kMargin);
    control_->setVisible(label->isVisible());
    control_->raise();
    pictures_since_raise_ = 0;
}

bool CameraSound::eventFilter(QObject* watched, QEvent* event) {
    if (watched == placed_on_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kavrel

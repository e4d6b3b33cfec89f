// The tour's buttons (in the presets frame) and the stopwatch frame.
#include "app/camera_app.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/action_guard.h"

namespace kavrel {
namespace {

// The parent widget owns the button and deletes it. The texts hold Polish letters in UTF-8, hence
// the explicit conversion.
QPushButton* make_tour_button(QWidget* parent, const char* name, const char* text, const char* background,
                              const char* foreground, bool bold) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    // A style sheet colour overrides the usual greying of a disabled button, so the disabled state
    // needs its own rule to be visible.
    button->setStyleSheet(QString("QPushButton { background: %1; color: %2; padding: 4px 10px; }"
                                  " QPushButton:disabled { color: gray; }")
                              .arg(background, foreground));
    if (bold) button->setFont(QFont("Helvetica", 9, QFont::Bold));
    return button;
}

}  // namespace

void CameraApp::create_tour_widgets() {
    add_to_rotation_button_ =
        make_tour_button(buttons_frame_, "add_to_rotation_button", "Dodaj presety do obrotu", "#673AB7", "white", false);
    start_rotation_button_ =
        make_tour_button(buttons_frame_, "start_rotation_button", "Rozpocznij auto obrót", "#4CAF50", "black", true);
    stop_rotation_button_ = make_tour_button(buttons_frame_, "stop_rotation_button", "Stop", "#bbb8bf", "black", false);
    resume_rotation_button_ =
        make_tour_button(buttons_frame_, "resume_rotation_button", "Wznów auto obrót", "#4CAF50", "black", true);
    // Matches a tour not yet started: Stop and Resume have nothing to act on until start_rotation
    // and stop_rotation enable them.
    stop_rotation_button_->setEnabled(false);
    resume_rotation_button_->setEnabled(false);

    // The table copies the button pointers, so it has to come after the buttons are created.
    const std::pair<QPushButton*, void (CameraApp::*)()> actions[] = {
        {add_to_rotation_button_, &CameraApp::add_to_rotation},
        {start_rotation_button_, &CameraApp::start_rotation},
        {stop_rotation_button_, &CameraApp::stop_rotation},
        {resume_rotation_button_, &CameraApp::resume_rotation},
    };
    for (const auto& [button, action] : actions) {
        const QString name = button->objectName();
        // The handler outlives the loop, so name and action are captured by value. The action =
        // action form makes a plain copy, as C++17 does not allow a structured binding to be
        // captured directly. Passing this as context drops the connection when the window is
        // destroyed.
        connect(button, &QPushButton::clicked, this, [this, name, action = action] {
            run_guarded(qPrintable(name), [&] { (this->*action)(); });
        });
        place(button);
    }

    create_tour_photo_check();

    stopwatch_timer_ = new QTimer(this);
    // Single shot, because update_stopwatch arms the timer again itself while the tour runs; a
    // repeating timer would go on firing after a Stop.
    stopwatch_timer_->setSingleShot(true);
    connect(stopwatch_timer_, &QTimer::timeout, this, &CameraApp::update_stopwatch);
    create_stopwatch_and_rotation_counter();
}

void CameraApp::create_stopwatch_and_rotation_counter() {
    auto* frame = new QFrame(master_);
    frame->setObjectName("stopwatch_frame");
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    // The selector names this one frame. QLabel derives from QFrame, so a rule for QFrame alone
    // would draw the border around each label inside too. The name must match the object name set
    // above.
    frame->setStyleSheet("QFrame#stopwatch_frame { background: #F0F0F0; border: 1px solid black; }");
    // Constructed with the frame as parent, the layout installs itself there and is owned by it,
    // so no pointer is kept.
    new QGridLayout(frame);

    const QFont font("Helvetica", 14);
    const auto make_label = [&](const char* name, const char* text, Qt::Alignment alignment) {
        auto* label = new QLabel(QString::fromUtf8(text), frame);
        label->setObjectName(name);
        label->setFont(font);
        label->setAlignment(alignment | Qt::AlignVCenter);
        place(label);
        return label;
    };
    make_label("stopwatch_label", "Czas obrotu:", Qt::AlignRight);
    // The three value labels are kept in members because the tour rewrites them later; the
    // captions are not needed again here.
    stopwatch_display_ = make_label("stopwatch_display", "00:00:00", Qt::AlignLeft);
    make_label("rotation_counter_label", "Liczba obrotów:", Qt::AlignRight);
    rotation_counter_display_ = make_label("rotation_counter_display", "0", Qt::AlignLeft);
    make_label("rotation_start_label", "Start obrotu:", Qt::AlignRight);
    rotation_start_time_display_ = make_label("rotation_start_time_display", "N/A", Qt::AlignLeft);
    place(frame);
}

}  // namespace kavrel

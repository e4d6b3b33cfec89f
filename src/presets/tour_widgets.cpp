// The tour's buttons (in the presets frame) and the stopwatch frame.
#include "app/camera_app.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/action_guard.h"
#include "presets/presets_room.h"
#include "presets/tour_room.h"

namespace kavrel {
namespace {

// The object name given here serves twice: for finding the widget and, in create_tour_widgets, as
// the name handed to run_guarded. The text is read as UTF-8 because of the Polish letters.
QPushButton* make_tour_button(QWidget* parent, const char* name, const char* text, const char* background,
                              const char* foreground, bool bold) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    button->setStyleSheet(QString("QPushButton { background: %1; color: %2; padding: 4px 10px; }"
                                  " QPushButton:disabled { color: gray; }")
                              .arg(background, foreground));
    if (bold) button->setFont(QFont("Helvetica", 9, QFont::Bold));
    return button;
}

}  // namespace

// Needs the presets frame to exist already, since the buttons take it as their parent.
void CameraApp::create_tour_widgets() {
    TourRoom& room = *tour_;
    QFrame* frame = presets_->buttons_frame;
    room.add_to_rotation_button =
        make_tour_button(frame, "add_to_rotation_button", "Dodaj presety do obrotu", "#673AB7", "white", false);
    room.start_rotation_button =
        make_tour_button(frame, "start_rotation_button", "Rozpocznij auto obrót", "#4CAF50", "black", true);
    room.stop_rotation_button = make_tour_button(frame, "stop_rotation_button", "Stop", "#bbb8bf", "black", false);
    room.resume_rotation_button =
        make_tour_button(frame, "resume_rotation_button", "Wznów auto obrót", "#4CAF50", "black", true);
    // At first there is nothing to stop or resume: start_rotation enables Stop, and stop_rotation
    // enables Resume.
    room.stop_rotation_button->setEnabled(false);
    room.resume_rotation_button->setEnabled(false);

    const std::pair<QPushButton*, void (CameraApp::*)()> actions[] = {
        {room.add_to_rotation_button, &CameraApp::add_to_rotation},
        {room.start_rotation_button, &CameraApp::start_rotation},
        {room.stop_rotation_button, &CameraApp::stop_rotation},
        {room.resume_rotation_button, &CameraApp::resume_rotation},
    };
    // Each button is wired alike, so every click handler runs inside run_guarded. The lambda holds
    // its own copies of the name and the member pointer, because it outlives the loop.
    for (const auto& [button, action] : actions) {
        const QString name = button->objectName();
        connect(button, &QPushButton::clicked, this, [this, name, action = action] {
            run_guarded(qPrintable(name), [&] { (this->*action)(); });
        });
        place(button);
    }

    create_tour_photo_check();

    room.stopwatch_timer = new QTimer(this);
    // One shot only, because update_stopwatch arms it again while the tour runs; a repeating timer
    // would go on firing after Stop.
    room.stopwatch_timer->setSingleShot(true);
    connect(room.stopwatch_timer, &QTimer::timeout, this, &CameraApp::update_stopwatch);
    create_stopwatch_and_rotation_counter();
}

void CameraApp::create_stopwatch_and_rotation_counter() {
    auto* frame = new QFrame(master_);
    frame->setObjectName("stopwatch_frame");
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    // The rule is tied to the object name: QLabel derives from QFrame, so a plain QFrame rule
    // would draw the border round every label inside too.
    frame->setStyleSheet("QFrame#stopwatch_frame { background: #F0F0F0; border: 1px solid black; }");
    // The layout installs itself on the frame, which then owns it, so no pointer is kept.
    new QGridLayout(frame);

    const QFont font("Helvetica", 14);
    const auto make_label = [&](const char* name, const char* text, Qt::Alignment alignment) {
        auto* label = new QLabel(QString::fromUtf8(text), frame);
        label->setObjectName(name);
        label->setFont(font);
        // Callers choose only the horizontal side: captions go right and values left, so they meet
        // in the middle.
        label->setAlignment(alignment | Qt::AlignVCenter);
        place(label);
        return label;
    };
    make_label("stopwatch_label", "Czas obrotu:", Qt::AlignRight);
    // The three value labels are kept for later updates; the captions never change and belong to
    // the frame.
    tour_->stopwatch_display = make_label("stopwatch_display", "00:00:00", Qt::AlignLeft);
    make_label("rotation_counter_label", "Liczba obrotów:", Qt::AlignRight);
    tour_->rotation_counter_display = make_label("rotation_counter_display", "0", Qt::AlignLeft);
    make_label("rotation_start_label", "Start obrotu:", Qt::AlignRight);
    tour_->rotation_start_time_display = make_label("rotation_start_time_display", "N/A", Qt::AlignLeft);
    place(frame);
}

}  // namespace kavrel

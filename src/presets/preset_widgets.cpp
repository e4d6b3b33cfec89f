// The presets page's frame, preset list and preset buttons.
#include "app/camera_app.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>

#include "app/action_guard.h"
#include "presets/presets_room.h"

namespace kavrel {

void CameraApp::create_preset_widgets() {
    PresetsRoom& room = *presets_;
    room.buttons_frame = new QFrame(master_);
    room.buttons_frame->setObjectName("buttons_frame");
    room.buttons_frame->setFrameShape(QFrame::Box);
    room.buttons_frame->setLineWidth(1);
    room.buttons_frame->setStyleSheet("QFrame#buttons_frame { background: #F0F0F0; border: 1px solid black; }");
    auto* grid = new QGridLayout(room.buttons_frame);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(10);

    room.preset_dropdown = new QComboBox(room.buttons_frame);
    room.preset_dropdown->setObjectName("preset_dropdown");
    room.preset_dropdown->setEditable(true);
    room.preset_dropdown->setMinimumWidth(160);

    struct Button {
        const char* name;
        const char* text;
        const char* background;
        const char* foreground;
        void (CameraApp::*action)();
    };
    const Button buttons[] = {
        {"add_preset_button", "Dodaj preset", "#2196F3", "white", &CameraApp::add_preset},
        {"goto_preset_button", "Idź do presetu", "#FFC107", "black", &CameraApp::goto_preset},
        {"clear_presets_button", "Wyczyść Presety", "#FF9800", "white", &CameraApp::remove_preset},
    };
    place(room.preset_dropdown);
    for (const Button& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), room.buttons_frame);
        button->setObjectName(b.name);
        button->setStyleSheet(QString("QPushButton { background: %1; color: %2; padding: 4px 10px; }")
                                  .arg(b.background, b.foreground));
        const char* name = b.name;
        auto action = b.action;
        connect(button, &QPushButton::clicked, this, [this, name, action] { run_guarded(name, [&] { (this->*action)(); }); });
        place(button);
    }
    place(room.buttons_frame);
}

void PresetsRoom::refill_preset_list() {
    PresetsRoom& room = *this;
    if (!room.preset_dropdown) return;
    const QString shown = room.preset_dropdown->currentText();
    room.preset_dropdown->clear();
    for (const std::string& name : preset_list_names(room.presets))
        room.preset_dropdown->addItem(QString::fromStdString(name));
    room.preset_dropdown->setCurrentIndex(-1);
    room.preset_dropdown->setEditText(shown);
}

}  // namespace kavrel

// The presets page's frame, preset list and preset buttons.
#include "app/camera_app.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>

#include "app/action_guard.h"

namespace kavrel {

// Builds the frame with its list and three buttons. Qt parents own the widgets, so nothing here is
// deleted by hand.
void CameraApp::create_preset_widgets() {
    buttons_frame_ = new QFrame(master_);
    buttons_frame_->setObjectName("buttons_frame");
    buttons_frame_->setFrameShape(QFrame::Box);
    buttons_frame_->setLineWidth(1);
    buttons_frame_->setStyleSheet("QFrame#buttons_frame { background: #F0F0F0; border: 1px solid black; }");
    auto* grid = new QGridLayout(buttons_frame_);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(10);

    preset_dropdown_ = new QComboBox(buttons_frame_);
    preset_dropdown_->setObjectName("preset_dropdown");
    // An editable box lets refill_preset_list put back text that matches no item.
    preset_dropdown_->setEditable(true);
    preset_dropdown_->setMinimumWidth(160);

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
    place(preset_dropdown_);
    for (const Button& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), buttons_frame_);
        // hold_preset_buttons looks up the add and clear buttons by these object names, so a
        // rename must be made in both places.
        button->setObjectName(b.name);
        button->setStyleSheet(QString("QPushButton { background: %1; color: %2; padding: 4px 10px; }")
                                  .arg(b.background, b.foreground));
        // The lambda outlives the local array, so it takes copies of the name pointer and the
        // action instead of a reference to b.
        const char* name = b.name;
        auto action = b.action;
        connect(button, &QPushButton::clicked, this, [this, name, action] { run_guarded(name, [&] { (this->*action)(); }); });
        place(button);
    }
    place(buttons_frame_);
}

void CameraApp::refill_preset_list() {
    // The records can be refilled while there is no dropdown; then there is nothing to show.
    if (!preset_dropdown_) return;
    const QString shown = preset_dropdown_->currentText();
    preset_dropdown_->clear();
    for (const std::string& name : preset_list_names(presets_)) preset_dropdown_->addItem(QString::fromStdString(name));
    // Adding to an empty box selects its first item and overwrites the text. Deselecting clears
    // the text in turn, so the saved text has to be restored last.
    preset_dropdown_->setCurrentIndex(-1);
    preset_dropdown_->setEditText(shown);
}

}  // namespace kavrel

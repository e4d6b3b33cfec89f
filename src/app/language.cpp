// CameraApp's language selector and the relabelling of the widgets whose texts follow it.
#include "app/camera_app.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/language_selector.h"
#include "app/page_layout.h"
#include "app/texts.h"
#include "discovery/discovery_room.h"
#include "presets/presets_room.h"
#include "presets/tour_room.h"

namespace kavrel {

void CameraApp::create_language_dropdown() {
    language_dropdown_ = new LanguageSelector(master_, [this] { change_language(); });
    language_dropdown_->setObjectName("language_dropdown");
    for (const std::string& name : language_names()) language_dropdown_->addItem(QString::fromStdString(name));
    language_dropdown_->setCurrentText(QString::fromStdString(language_));
}

void CameraApp::change_language() {
    const std::string chosen = language_dropdown_->currentText().toStdString();
    if (!LANGUAGES().count(chosen)) return;  // only a name from the list can be chosen
    language_ = chosen;
    discovery_->discovery_language_changed(language_);
    update_ui_texts();
}

void CameraApp::update_ui_texts() {
    const auto relabel = [this](const char* name, const char* key) {
        if (auto* widget = master_->findChild<QWidget*>(name)) {
            if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(text(key));
            else if (auto* button = qobject_cast<QPushButton*>(widget)) button->setText(text(key));
        }
    };
    relabel("ip_label", "Adres IP:");
    relabel("login_label", "Login:");
    relabel("password_label", "Hasło:");
    relabel("connect_button", "Połącz");
    relabel("add_preset_button", "Dodaj preset");
    relabel("goto_preset_button", "Idź do presetu");
    relabel("add_to_rotation_button", "Dodaj do obrotu");
    relabel("start_rotation_button", "Rozpocznij obrót");
    relabel("stop_rotation_button", "Stop");
    presets_->refill_preset_list();  // the records' names; the text shown stays
    relabel("zoom_in_button", "Przybliż");
    relabel("zoom_out_button", "Oddal");
    relabel("stopwatch_label", "Czas:");
    relabel("rotation_counter_label", "Obroty:");

    // A new caption each time, over the one an earlier change left in the same cell.
    auto* caption = new QLabel(text("Prędkość PTZ:"), master_);
    caption->setObjectName("caption_label");
    // Opaque, so the newest caption covers the one beneath it.
    caption->setStyleSheet("background: #99ffff;");
    place(caption);
    caption->show();
    caption->raise();

    relabel("scan_button", "Wyszukaj kamery");
    relabel("clear_presets_button", "Wyczyść Presety");
    // The placeholder replaces the chosen family: the next connect asks for a family again.
    camera_dropdown_->setPlaceholderText(text("Wybierz Kamerę"));
    camera_dropdown_->setCurrentIndex(-1);
    relabel("instructions_button", "Instrukcja");
    tour_->relabel_tour_photo_check(language_);
    refresh_picture_placeholder();
}

}  // namespace kavrel

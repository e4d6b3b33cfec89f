// CameraApp's preset operations, all on the UI thread. The read goes through the PTZ
// session opened at connect (which signs in as "admin"); every other operation opens a
// session of its own and signs in with the Login field's text.
#include "app/camera_app.h"
#include "app/plain_message_box.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include <stdexcept>

#include "camera/families.h"
#include "onvif/session.h"

namespace kavrel {
namespace {

QString error_text(const char* prefix, const std::exception& e) {
    return QString::fromUtf8(prefix) + QString::fromUtf8(e.what());
}

}  // namespace

std::unique_ptr<onvif::Session> CameraApp::open_preset_session(const std::string& address, int port,
                                                               const std::string& user,
                                                               const std::string& password) const {
    return std::make_unique<onvif::Session>(address, port, user, password,
                                            onvif_options_ ? *onvif_options_ : onvif::SessionOptions{});
}

void CameraApp::update_presets() {
    ptz::SetupResult::PresetRead read;
    try {
        if (!onvif_cam_) throw std::runtime_error("brak sesji PTZ");
        const std::vector<onvif::Profile> profiles = onvif_cam_->get_profiles();
        if (profiles.empty()) {
            read.no_profiles = true;
        } else {
            read.presets = onvif_cam_->get_presets(profiles[0].token);
        }
    } catch (const std::exception& e) {
        read.error = e.what();
    }
    apply_preset_read(read);
}

void CameraApp::apply_preset_read(const ptz::SetupResult::PresetRead& read) {
    if (read.no_profiles) {
        QMessageBox::critical(master_, "Błąd", "Nie można pobrać profili z kamery.");
        return;
    }
    try {
        if (read.error) throw std::runtime_error(*read.error);
        // The records take the fields as they are now, when the answer is in.
        const CameraFamily* family = find_family(camera_var().toStdString());
        if (!family) throw std::runtime_error("nieznany typ kamery: " + camera_var().toStdString());
        std::vector<PresetRecord> records;
        for (const onvif::Preset& preset : read.presets)
            records.push_back({ip_entry_->text().toStdString(), family->port, login_entry_->text().toStdString(),
                               password_entry_->text().toStdString(), preset.token, preset.name});
        presets_ = std::move(records);
        refill_preset_list();
    } catch (const std::exception& e) {
        plain_critical(master_, "Błąd", error_text("Wystąpił błąd podczas pobierania presetów: ", e));
    }
}

void CameraApp::add_preset() {
    const std::string family = camera_var().toStdString();
    if (family == "ICSEE/XMeye") {
        create_new_preset();
    } else if (family == "Camhi" || family == "Videolink" || family == "Setoong") {
        update_preset_position();
    } else {
        return;
    }
    update_presets();
}

void CameraApp::create_new_preset() {
    try {
        const CameraFamily* family = find_family(camera_var().toStdString());
        if (!family) throw std::runtime_error("nieznany typ kamery: " + camera_var().toStdString());
        const std::string address = ip_entry_->text().toStdString();
        const std::string user = login_entry_->text().toStdString();
        const std::string password = password_entry_->text().toStdString();
        auto session = open_preset_session(address, family->port, user, password);
        const std::vector<onvif::Profile> profiles = session->get_profiles();
        if (profiles.empty()) {
            QMessageBox::critical(master_, "Błąd",
                                  "Nie można dodać presetu. Upewnij się, że kamera jest dostępna i spróbuj ponownie.");
            return;
        }
        const std::string token = session->set_preset(profiles[0].token);
        presets_.push_back({address, family->port, user, password, token, new_preset_name(presets_.size())});
        plain_information(master_, "Sukces",
                          QString("Preset dodany pomyślnie z tokenem %1!").arg(QString::fromStdString(token)));
    } catch (const std::exception& e) {
        plain_critical(master_, "Błąd", error_text("Wystąpił błąd: ", e));
    }
}

std::optional<std::string> CameraApp::first_profile_token(onvif::Session& session, const QString& title,
                                                          const QString& message) {
    const std::vector<onvif::Profile> profiles = session.get_profiles();
    if (profiles.empty()) {
        QMessageBox::critical(master_, title, message);
        return std::nullopt;
    }
    return profiles.front().token;
}

void CameraApp::update_preset_position() {
    const PresetRecord* found = find_selected(presets_, preset_dropdown_->currentText().toStdString());
    if (!found) return;
    if (lacks_session_data(*found)) {
        QMessageBox::critical(master_, text("Error"),
                              text("Brakujące dane presetu. Upewnij się, że wszystkie dane są kompletny."));
        return;
    }
    const PresetRecord record = *found;
    try {
        auto session = open_preset_session(*record.address, *record.port, *record.username, *record.password);
        const auto profile = first_profile_token(*session, "Błąd",
                                                 "Nie można zaktualizować pozycji presetu. Sprawdź swoje dane i "
                                                 "upewnij się, że kamera jest dostępna.");
        if (!profile) return;
        session->set_preset(*profile, record.token);
    } catch (const std::exception& e) {
        plain_critical(master_, "Błąd", error_text("Wystąpił błąd: ", e));
    }
}

void CameraApp::goto_preset() {
    const PresetRecord* found = find_selected(presets_, preset_dropdown_->currentText().toStdString());
    if (!found) return;
    const PresetRecord record = *found;
    onvif::SessionOptions options = onvif_options_ ? *onvif_options_ : onvif::SessionOptions{};
    // The camera is asked on a worker; its answer (a box, or nothing) comes back here.
    ++camera_operations_;
    worker_jobs_->start([this, record, options](const WorkerJobs::Cancel& cancel, const WorkerJobs::Post& post) mutable {
        options.cancel = cancel;
        bool no_profile = false;
        std::optional<std::string> failure;
        try {
            // No check for absent parts: an absent token fails in the request and lands below.
            onvif::Session session(record.address.value_or(""), record.port.value_or(0),
                                   record.username.value_or(""), record.password.value_or(""), options);
            const std::vector<onvif::Profile> profiles = session.get_profiles();
            if (profiles.empty())
                no_profile = true;
            else
                session.goto_preset(profiles.front().token, record.token);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        post([this, no_profile, failure] {
            if (no_profile)
                QMessageBox::critical(master_, "Błąd",
                                      "Nie można przemieścić kamery do presetu. Sprawdź swoje dane i upewnij się, "
                                      "że kamera jest dostępna.");
            else if (failure)
                plain_critical(master_, "Błąd", "Wystąpił błąd: " + QString::fromStdString(*failure));
            --camera_operations_;
        });
    });
}

void CameraApp::remove_preset() {
    const PresetRecord* found = find_selected(presets_, preset_dropdown_->currentText().toStdString());
    if (!found) {
        QMessageBox::critical(master_, text("Error"), text("Nie można znaleźć wybranego presetu."));
        return;
    }
    if (lacks_session_data(*found)) {
        QMessageBox::critical(master_, text("Error"),
                              text("Brakujące dane presetu. Upewnij się, że wszystkie dane są kompletny."));
        return;
    }
    const PresetRecord record = *found;
    try {
        auto session = open_preset_session(*record.address, *record.port, *record.username, *record.password);
        const auto profile = first_profile_token(*session, text("Error"),
                                                 text("Nie można znaleźć profilu. Upewnij się, że kamera jest dostępna."));
        if (!profile) return;
        // Camhi cameras take no RemovePreset: the preset stays and the read lists it again.
        if (camera_var() != "Camhi") session->remove_preset(*profile, record.token);
        presets_.clear();
        update_presets();
    } catch (const std::exception& e) {
        plain_critical(master_, "Błąd", error_text("Wystąpił błąd: ", e));
    }
}

}  // namespace kavrel

// CameraApp's preset operations. The read goes through the PTZ session opened at connect
// (which signs in as "admin"), on that session's lane; every other operation opens a session
// of its own on a worker and signs in with the Login field's text. The camera is asked off the
// UI thread; the boxes and the records follow on the UI thread in the order a step-by-step run
// would show them. An add or a clear holds its two buttons until its read has ended.
#include "app/camera_app.h"
#include "app/plain_message_box.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <stdexcept>

#include "camera/families.h"
#include "camera/live_view_room.h"
#include "onvif/session.h"
#include "presets/presets_room.h"
#include "ptz/ptz_room.h"
#include "ptz/session_lane.h"

namespace kavrel {
namespace {

// Both halves are decoded as UTF-8, since the prefixes contain Polish letters.
QString error_text(const char* prefix, const std::exception& e) {
    return QString::fromUtf8(prefix) + QString::fromUtf8(e.what());
}

QString error_text(const char* prefix, const std::string& what) {
    return QString::fromUtf8(prefix) + QString::fromStdString(what);
}

}  // namespace

const std::vector<PresetRecord>& CameraApp::presets() const { return presets_->presets; }

int CameraApp::camera_operations_under_way() const { return presets_->camera_operations; }

void PresetsRoom::begin_preset_operation() {
    ++camera_operations;
    ++preset_changes;
    hold_preset_buttons(true);
}

void PresetsRoom::end_preset_operation() {
    --camera_operations;
    if (--preset_changes == 0) hold_preset_buttons(false);
}

void PresetsRoom::hold_preset_buttons(bool held) {
    for (const char* name : {"add_preset_button", "clear_presets_button"})
        if (auto* button = buttons_frame->findChild<QPushButton*>(name)) button->setEnabled(!held);
}

// Runs `work` on a session of its own (opened from `target`) on a worker, then `done` on the
// UI thread, unless the window closed or the camera changed meanwhile.
void CameraApp::run_preset_step(std::function<PresetStep(onvif::Session&)> work, const PresetSession& target,
                                std::function<void(const PresetStep&)> done) {
    onvif::SessionOptions options = ptz_->onvif_options ? *ptz_->onvif_options : onvif::SessionOptions{};
    const LiveViewRoom::CameraTurn turn = live_->camera_turn();
    worker_jobs_->start([this, work = std::move(work), target, options, turn, done = std::move(done)](
                            const WorkerJobs::Cancel& cancel, const WorkerJobs::Post& post) mutable {
        options.cancel = cancel;
        PresetStep step;
        try {
            onvif::Session session(target.address, target.port, target.user, target.password, options);
            step = work(session);
        } catch (const std::exception& e) {
            step.failure = e.what();
        }
        if (cancel->load()) return;
        post([this, turn, step, done = std::move(done)] {
            // Another camera by now: nothing of this one is applied or shown.
            if (turn != live_->camera_turn()) {
                presets_->end_preset_operation();
                return;
            }
            done(step);
        });
    });
}

void CameraApp::update_presets() {
    ++presets_->camera_operations;
    read_presets([this] { --presets_->camera_operations; });
}

// The read on the PTZ session's lane; `then` runs on the UI thread after its outcome.
void CameraApp::read_presets(std::function<void()> then) {
    if (!ptz_->onvif_cam) {
        ptz::SetupResult::PresetRead read;
        read.error = "brak sesji PTZ";
        apply_preset_read(read, preset_read_fields());
        then();
        return;
    }
    const LiveViewRoom::CameraTurn turn = live_->camera_turn();
    ptz_->ptz_lane(ptz_->onvif_cam).push(ptz::SessionLane::Kind::Other, [this, post = worker_jobs_->poster(), turn,
                                                              fields = preset_read_fields(),
                                                              then = std::move(then)](onvif::Session& session) {
        ptz::SetupResult::PresetRead read;
        try {
            const std::vector<onvif::Profile> profiles = session.get_profiles();
            if (profiles.empty())
                read.no_profiles = true;
            else
                read.presets = session.get_presets(profiles[0].token);
        } catch (const std::exception& e) {
            read.error = e.what();
        }
        post([this, turn, read, fields, then] {
            if (turn == live_->camera_turn()) apply_preset_read(read, fields);
            then();
        });
    });
}

PresetReadFields CameraApp::preset_read_fields() const {
    return {camera_var().toStdString(), ip_entry_->text().toStdString(), login_entry_->text().toStdString(),
            password_entry_->text().toStdString()};
}

// Replaces `presets` by what a read brought, or shows the read's error box.
void CameraApp::apply_preset_read(const ptz::SetupResult::PresetRead& read, const PresetReadFields& fields) {
    if (read.no_profiles) {
        QMessageBox::critical(master_, "Błąd", "Nie można pobrać profili z kamery.");
        return;
    }
    try {
        if (read.error) throw std::runtime_error(*read.error);
        const CameraFamily* family = find_family(fields.family);
        if (!family) throw std::runtime_error("nieznany typ kamery: " + fields.family);
        std::vector<PresetRecord> records;
        for (const onvif::Preset& preset : read.presets)
            records.push_back({fields.address, family->port, fields.login, fields.password, preset.token, preset.name});
        presets_->presets = std::move(records);
        presets_->refill_preset_list();
    } catch (const std::exception& e) {
        plain_critical(master_, "Błąd", error_text("Wystąpił błąd podczas pobierania presetów: ", e));
    }
}

// Add and clear hold their two buttons until their read has ended.
void CameraApp::add_preset() {
    const std::string family = camera_var().toStdString();
    const auto then_read = [this] { read_presets([this] { presets_->end_preset_operation(); }); };
    if (family == "ICSEE/XMeye") {
        presets_->begin_preset_operation();
        create_new_preset(then_read);
    } else if (family == "Camhi" || family == "Videolink" || family == "Setoong") {
        presets_->begin_preset_operation();
        update_preset_position(then_read);
    }
}

void CameraApp::create_new_preset(std::function<void()> then) {
    const CameraFamily* family = find_family(camera_var().toStdString());
    if (!family) {
        plain_critical(master_, "Błąd", "Wystąpił błąd: nieznany typ kamery: " + camera_var());
        then();
        return;
    }
    const PresetSession target{ip_entry_->text().toStdString(), family->port, login_entry_->text().toStdString(),
                               password_entry_->text().toStdString()};
    run_preset_step(
        [](onvif::Session& session) {
            PresetStep step;
            const std::vector<onvif::Profile> profiles = session.get_profiles();
            if (profiles.empty())
                step.no_profile = true;
            else
                step.token = session.set_preset(profiles[0].token);
            return step;
        },
        target,
        [this, target, then](const PresetStep& step) {
            if (step.no_profile) {
                QMessageBox::critical(master_, "Błąd",
                                      "Nie można dodać presetu. Upewnij się, że kamera jest dostępna i spróbuj ponownie.");
            } else if (step.failure) {
                plain_critical(master_, "Błąd", error_text("Wystąpił błąd: ", *step.failure));
            } else {
                presets_->presets.push_back({target.address, target.port, target.user, target.password, *step.token,
                                    new_preset_name(presets_->presets.size())});
                plain_information(master_, "Sukces",
                                  QString("Preset dodany pomyślnie z tokenem %1!").arg(QString::fromStdString(*step.token)));
            }
            then();
        });
}

// The selected record; nothing when there is none, or after the missing-data box.
std::optional<PresetRecord> CameraApp::selected_with_session_data() {
    PresetsRoom& room = *presets_;
    const PresetRecord* found = find_selected(room.presets, room.preset_dropdown->currentText().toStdString());
    if (!found) return std::nullopt;
    if (lacks_session_data(*found)) {
        QMessageBox::critical(master_, text("Error"),
                              text("Brakujące dane presetu. Upewnij się, że wszystkie dane są kompletny."));
        return std::nullopt;
    }
    return *found;
}

// Overwrites a preset in place, signing in with the data stored in its record rather than with the
// current field texts.
void CameraApp::update_preset_position(std::function<void()> then) {
    const std::optional<PresetRecord> record = selected_with_session_data();
    if (!record) {
        // add_preset has already disabled the buttons, so then must run even when there is nothing
        // to update.
        then();
        return;
    }
    run_preset_step(
        [token = record->token](onvif::Session& session) {
            PresetStep step;
            const std::vector<onvif::Profile> profiles = session.get_profiles();
            if (profiles.empty())
                step.no_profile = true;
            else
                session.set_preset(profiles.front().token, token);
            return step;
        },
        {*record->address, *record->port, *record->username, *record->password},
        [this, then](const PresetStep& step) {
            if (step.no_profile)
                QMessageBox::critical(master_, "Błąd",
                                      "Nie można zaktualizować pozycji presetu. Sprawdź swoje dane i upewnij się, że "
                                      "kamera jest dostępna.");
            else if (step.failure)
                plain_critical(master_, "Błąd", error_text("Wystąpił błąd: ", *step.failure));
            // Runs after a failure too, so the list is read again and the buttons are released
            // whatever the outcome; success shows no box.
            then();
        });
}

void CameraApp::goto_preset() {
    const PresetRecord* found =
        find_selected(presets_->presets, presets_->preset_dropdown->currentText().toStdString());
    if (!found) return;
    const PresetRecord record = *found;
    onvif::SessionOptions options = ptz_->onvif_options ? *ptz_->onvif_options : onvif::SessionOptions{};
    // The camera is asked on a worker; its answer (a box, or nothing) comes back here.
    ++presets_->camera_operations;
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
            --presets_->camera_operations;
        });
    });
}

void CameraApp::remove_preset() {
    if (!find_selected(presets_->presets, presets_->preset_dropdown->currentText().toStdString())) {
        QMessageBox::critical(master_, text("Error"), text("Nie można znaleźć wybranego presetu."));
        return;
    }
    const std::optional<PresetRecord> record = selected_with_session_data();
    if (!record) return;
    // Camhi cameras take no RemovePreset: the preset stays and the read lists it again.
    const bool remove = camera_var() != "Camhi";
    presets_->begin_preset_operation();
    run_preset_step(
        [token = record->token, remove](onvif::Session& session) {
            PresetStep step;
            const std::vector<onvif::Profile> profiles = session.get_profiles();
            if (profiles.empty())
                step.no_profile = true;
            else if (remove)
                session.remove_preset(profiles.front().token, token);
            return step;
        },
        {*record->address, *record->port, *record->username, *record->password},
        [this](const PresetStep& step) {
            if (step.no_profile) {
                QMessageBox::critical(master_, text("Error"),
                                      text("Nie można znaleźć profilu. Upewnij się, że kamera jest dostępna."));
            } else if (step.failure) {
                plain_critical(master_, "Błąd", error_text("Wystąpił błąd: ", *step.failure));
            } else {
                presets_->presets.clear();
                read_presets([this] { presets_->end_preset_operation(); });
                return;
            }
            presets_->end_preset_operation();
        });
}

}  // namespace kavrel

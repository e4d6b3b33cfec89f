// The tour thread: its start, its body and its visits, and its end when the window closes.
#include "app/camera_app.h"
#include "app/plain_message_box.h"

#include <QTimer>

#include <memory>

#include "app/ui_thread.h"
#include "onvif/session.h"
#include "ptz/ptz_room.h"
#include "timelapse/photo_file.h"
#include "timelapse/timelapse_room.h"

namespace kavrel {

void CameraApp::start_tour_thread_if_none() {
    if (!rotation_presets_.claim_thread()) return;
    // The thread before has decided to end; it only has to return.
    if (rotation_thread_.joinable()) rotation_thread_.join();
    const onvif::TransportOptions options = ptz_->onvif_options ? *ptz_->onvif_options : onvif::SessionOptions{};
    rotation_thread_ = std::thread([this, options] { rotate(options); });
}

void CameraApp::rotate(const onvif::TransportOptions& options) {
    timelapse::RecentNames recent;
    run_timed_tour(
        rotation_presets_, is_rotating_,
        [&](const PresetRecord& record) { return visit_with_photo(record, options, recent); },
        [this] {
            ++rotation_counter_;
            post_to_ui(this, [this] { update_rotation_counter(); });
        });
}

bool CameraApp::goto_preset_specific(const PresetRecord& record, const onvif::TransportOptions& options) {
    try {
        onvif::Session session(record.address.value_or(""), record.port.value_or(0), record.username.value_or(""),
                               record.password.value_or(""), options);
        const std::vector<onvif::Profile> profiles = session.get_profiles();
        if (profiles.empty()) {
            show_tour_error("Błąd",
                            "Nie można przemieścić kamery do presetu. Sprawdź swoje dane i upewnij się, że kamera "
                            "jest dostępna.");
            return false;
        }
        session.goto_preset(profiles[0].token, record.token);
        return true;
    } catch (const std::exception& e) {
        show_tour_error("Błąd", QString("Wystąpił błąd: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void CameraApp::show_tour_error(const QString& title, const QString& text) {
    auto closed = std::make_shared<bool>(false);  // written and read under the list's lock
    post_to_ui(this, [this, closed, title, text] {
        if (!rotation_presets_.closed()) plain_critical(master_, title, text);
        rotation_presets_.change([&] { *closed = true; });
    });
    rotation_presets_.wait_until([&] { return *closed; });
}

void CameraApp::end_tour() {
    is_rotating_ = false;
    // A tour photo's upload under way is cut off too (the timelapse's cancel switch).
    if (timelapse_) timelapse_->closing = true;
    if (stopwatch_timer_) stopwatch_timer_->stop();
    rotation_presets_.close();
    if (rotation_thread_.joinable()) rotation_thread_.join();
}

}  // namespace kavrel

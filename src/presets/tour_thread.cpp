// The tour thread: its start, its body and its visits, and its end when the window closes.
#include "app/camera_app.h"
#include "app/plain_message_box.h"

#include <QTimer>

#include <memory>

#include "app/ui_thread.h"
#include "onvif/session.h"
#include "presets/tour_room.h"
#include "ptz/ptz_room.h"
#include "timelapse/photo_file.h"
#include "timelapse/timelapse_room.h"

namespace kavrel {

// Starts a tour thread if none is alive (joining the one that has just ended).
void CameraApp::start_tour_thread_if_none() {
    if (!tour_->rotation_presets.claim_thread()) return;
    // The thread before has decided to end; it only has to return.
    if (tour_->rotation_thread.joinable()) tour_->rotation_thread.join();
    const onvif::TransportOptions options = ptz_->onvif_options ? *ptz_->onvif_options : onvif::SessionOptions{};
    tour_->rotation_thread = std::thread([this, options] { rotate(options); });
}

void CameraApp::rotate(const onvif::TransportOptions& options) {
    timelapse::RecentNames recent;
    run_timed_tour(
        tour_->rotation_presets, tour_->is_rotating,
        [&](const PresetRecord& record) { return visit_with_photo(record, options, recent); },
        [this] {
            ++tour_->rotation_counter;
            post_to_ui(this, [this] { update_rotation_counter(); });
        });
}

// True when the GotoPreset was sent and answered.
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

// On the tour thread: shows an error box on the UI thread and waits until it is closed
// (or the window closes).
void CameraApp::show_tour_error(const QString& title, const QString& text) {
    auto closed = std::make_shared<bool>(false);  // written and read under the list's lock
    post_to_ui(this, [this, closed, title, text] {
        if (!tour_->rotation_presets.closed()) plain_critical(master_, title, text);
        tour_->rotation_presets.change([&] { *closed = true; });
    });
    tour_->rotation_presets.wait_until([&] { return *closed; });
}

// Closing the window: the flag is cleared, every tour wait ends, the thread is joined.
void CameraApp::end_tour() {
    tour_->is_rotating = false;
    // A tour photo's upload under way is cut off too (the timelapse's cancel switch).
    if (timelapse_) timelapse_->closing = true;
    if (tour_->stopwatch_timer) tour_->stopwatch_timer->stop();
    tour_->rotation_presets.close();
    if (tour_->rotation_thread.joinable()) tour_->rotation_thread.join();
}

}  // namespace kavrel

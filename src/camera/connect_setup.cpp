// CameraApp's connect set-up off the UI thread: the PTZ session and the first preset read run
// on a worker; their outcome is applied on the UI thread exactly as a set-up done in place
// would have left it (connected, half connected with its console line, or the read's box).
#include "app/camera_app.h"

#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

#include "camera/families.h"
#include "camera/kept_cameras_room.h"
#include "camera/live_view_room.h"
#include "onvif/session.h"
#include "presets/presets_room.h"
#include "ptz/ptz_room.h"
#include "video/video_stream.h"

namespace kavrel {

bool CameraApp::connect_setup_running() const { return live_->connect_setup_cancel != nullptr; }

void CameraApp::begin_connect_setup(const std::string& ip, const std::string& password,
                                    const std::string& camera_type) {
    const CameraFamily* family = find_family(camera_type);
    const auto style = ptz::pad_style(camera_type);
    if (!family || !style) return;

    ptz::SetupRequest request{.ip = ip,
                              .port = family->port,
                              .password = password,
                              .style = *style,
                              .family = camera_type,
                              .options = ptz_->onvif_options ? *ptz_->onvif_options : onvif::SessionOptions{},
                              .read_presets = true};
    const std::uint64_t id = ++live_->connect_setup_id;
    kept_->connect_fields = SucceededConnect{camera_type, ip, login_entry_->text().toStdString(),
                                       QString::fromStdString(password)};
    // The button keeps its text; a press or Enter does nothing until the set-up ends.
    connect_button_->setEnabled(false);
    live_->connect_setup_cancel = worker_jobs_->start(
        [this, request = std::move(request), id, camera_type](const WorkerJobs::Cancel& cancel,
                                                               const WorkerJobs::Post& post) mutable {
            request.options.cancel = cancel;
            auto result = std::make_shared<ptz::SetupResult>(ptz::run_setup(request));
            if (cancel->load()) return;
            post([this, id, camera_type, result] { finish_connect_setup(id, camera_type, std::move(*result)); });
        });
}

void CameraApp::finish_connect_setup(std::uint64_t id, const std::string& camera_type, ptz::SetupResult result) {
    if (id != live_->connect_setup_id || !live_->connect_setup_cancel || shut_down_) return;
    live_->connect_setup_cancel.reset();
    connect_button_->setEnabled(true);
    apply_ptz_setup(camera_type, result);
    if (result.error) {
        // As any failure of the connect action: on the console, nothing rolled back, and the
        // stream stays current (half connected).
        std::printf("Wyjątek w akcji connect_and_start_stream: %s\n", result.error->c_str());
        std::fflush(stdout);
        // With no display loop yet, nothing of this stream will show: the area asks for a
        // connect, not for patience. A loop started by an earlier connect shows it as it comes.
        if (!live_->update_thread) live_->picture_wait.stopped_short();
        refresh_picture_placeholder();
        emit connect_setup_finished();
        return;
    }
    start_update_thread();
    // Kept once the first picture of this connect is in as well (camera/kept_cameras.cpp).
    kept_->remember_at_first_picture = kept_->connect_fields;
    if (result.preset_read && kept_->connect_fields) {
        const SucceededConnect& pressed = *kept_->connect_fields;
        apply_preset_read(*result.preset_read,
                          {pressed.family, pressed.address, pressed.login, pressed.password.toStdString()});
    }
    connect_button_->setText("Rozłącz");
    emit connect_setup_finished();
}

// Disconnect or close during a set-up: its result is dropped and its requests cut off.
void CameraApp::abandon_connect_setup() {
    if (!live_->connect_setup_cancel) return;
    live_->connect_setup_cancel->store(true);
    live_->connect_setup_cancel.reset();
    ++live_->connect_setup_id;
    if (connect_button_) connect_button_->setEnabled(true);
}

// Disconnect: the stream is let go at once and its reader stopped on a worker (a reader inside
// a silent camera's answer takes up to a tenth of a second to notice).
void CameraApp::retire_video_stream() {
    if (!live_->video_stream) return;
    // Nothing of the old stream reaches the window from now on.
    live_->video_stream->set_frame_listener(nullptr);
    live_->video_stream->set_problem_listener(nullptr);
    std::shared_ptr<VideoStream> old(std::move(live_->video_stream));
    worker_jobs_->start([old](const WorkerJobs::Cancel&, const WorkerJobs::Post&) { old->stop(); });
}

}  // namespace kavrel

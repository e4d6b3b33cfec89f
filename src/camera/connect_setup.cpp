// CameraApp's connect set-up off the UI thread: the PTZ session and the first preset read run
// on a worker; their outcome is applied on the UI thread exactly as a set-up done in place
// would have left it (connected, half connected with its console line, or the read's box).
#include "app/camera_app.h"

#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

#include "camera/families.h"
#include "onvif/session.h"
#include "video/video_stream.h"

namespace kavrel {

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
                              .options = onvif_options_ ? *onvif_options_ : onvif::SessionOptions{},
                              .read_presets = true};
    const std::uint64_t id = ++connect_setup_id_;
    connect_fields_ = SucceededConnect{camera_type, ip, login_entry_->text().toStdString(),
                                       QString::fromStdString(password)};
    // The button keeps its text; a press or Enter does nothing until the set-up ends.
    connect_button_->setEnabled(false);
    connect_setup_cancel_ = worker_jobs_->start(
        [this, request = std::move(request), id, camera_type](const WorkerJobs::Cancel& cancel,
                                                               const WorkerJobs::Post& post) mutable {
            request.options.cancel = cancel;
            auto result = std::make_shared<ptz::SetupResult>(ptz::run_setup(request));
            if (cancel->load()) return;
            post([this, id, camera_type, result] { finish_connect_setup(id, camera_type, std::move(*result)); });
        });
}

void CameraApp::finish_connect_setup(std::uint64_t id, const std::string& camera_type, ptz::SetupResult result) {
    if (id != connect_setup_id_ || !connect_setup_cancel_ || shut_down_) return;
    connect_setup_cancel_.reset();
    connect_button_->setEnabled(true);
    apply_ptz_setup(camera_type, result);
    if (result.error) {
        // As any failure of the connect action: on the console, nothing rolled back, and the
        // stream stays current (half connected).
        std::printf("Wyjątek w akcji connect_and_start_stream: %s\n", result.error->c_str());
        std::fflush(stdout);
        // With no display loop yet, nothing of this stream will show: the area asks for a
        // connect, not for patience. A loop started by an earlier connect shows it as it comes.
        if (!update_thread_) picture_wait_.stopped_short();
        refresh_picture_placeholder();
        emit connect_setup_finished();
        return;
    }
    start_update_thread();
    // Kept once the first picture of this connect is in as well (camera/kept_cameras.cpp).
    remember_at_first_picture_ = connect_fields_;
    if (result.preset_read && connect_fields_) {
        const SucceededConnect& pressed = *connect_fields_;
        apply_preset_read(*result.preset_read,
                          {pressed.family, pressed.address, pressed.login, pressed.password.toStdString()});
    }
    connect_button_->setText("Rozłącz");
    emit connect_setup_finished();
}

void CameraApp::abandon_connect_setup() {
    if (!connect_setup_cancel_) return;
    connect_setup_cancel_->store(true);
    connect_setup_cancel_.reset();
    ++connect_setup_id_;
    if (connect_button_) connect_button_->setEnabled(true);
}

void CameraApp::retire_video_stream() {
    if (!video_stream_) return;
    // Nothing of the old stream reaches the window from now on.
    video_stream_->set_frame_listener(nullptr);
    video_stream_->set_problem_listener(nullptr);
    std::shared_ptr<VideoStream> old(std::move(video_stream_));
    worker_jobs_->start([old](const WorkerJobs::Cancel&, const WorkerJobs::Post&) { old->stop(); });
}

}  // namespace kavrel

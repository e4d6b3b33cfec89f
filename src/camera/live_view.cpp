// CameraApp's live view: the Connect/Disconnect toggle and the display loop.
#include "app/camera_app.h"
#include "motion/motion_watch.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>


#include "app/ui_thread.h"
#include "camera/families.h"
#include "video/frame_handoff.h"
#include "video/frame_tap.h"
#include "steer/point_steer.h"
#include "sound/camera_sound.h"
#include "display/full_screen_view.h"
#include "camera/ip_address.h"
#include "camera/kept_cameras_room.h"
#include "camera/live_view_room.h"
#include "presets/presets_room.h"
#include "presets/tour_room.h"
#include "ptz/ptz_room.h"
#include "video/stream_problem.h"
#include "display/video_label.h"
#include "video/video_stream.h"

namespace kavrel {

namespace {
constexpr int kPictureWidth = Frame::kScreenWidth;
constexpr int kPictureHeight = Frame::kScreenHeight;
constexpr int kTickMs = 5;
}  // namespace

void CameraApp::create_video_frame() {
    live_->video_label = new VideoLabel(master_);
    live_->video_label->setObjectName("video_label");
    live_->video_label->setFixedSize(kPictureWidth, kPictureHeight);
    live_->video_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    create_picture_placeholder();
    on_double_click(live_->video_label, [this] { enter_full_screen(); });
}

VideoStream* CameraApp::video_stream() const { return live_->video_stream.get(); }
FrameHandoff& CameraApp::frame_queue() { return *live_->frame_queue; }
bool CameraApp::display_loop_started() const { return live_->update_thread; }
int CameraApp::display_loop_starts() const { return live_->display_loop_starts; }
const DisplayStats& CameraApp::display_stats() const { return live_->display_stats; }

std::optional<std::string> CameraApp::generate_rtsp_url(const std::string& camera_type, const std::string& ip) const {
    // The Password field is read at the moment of the call.
    return kavrel::generate_rtsp_url(camera_type, ip, password_entry_->text().toStdString());
}

// Why no live picture comes, short, in the current language; empty while pictures come or
// without a stream.
QString CameraApp::stream_problem_text() const {
    if (!live_->video_stream) return {};
    return QString::fromStdString(kavrel::stream_problem_text(live_->video_stream->problem(), language_));
}

void CameraApp::connect_and_start_stream() {
    // The set-up of the connect before is still under way: the press does nothing.
    if (connect_setup_running()) return;
    const std::string ip = ip_entry_->text().toStdString();
    if (ip.empty() || !validate_ip(ip)) {
        QMessageBox::critical(master_, text("Error"), text("Invalid IP address."));
        return;
    }
    const std::string camera_type = camera_var().toStdString();
    if (!find_family(camera_type)) {
        QMessageBox::critical(master_, text("Error"),
                              text("Please select camera type from the dropdown list and try to reconnect."));
        return;
    }
    const std::optional<std::string> rtsp_url = generate_rtsp_url(camera_type, ip);

    // Connect or disconnect is decided by the stream alone, not by the button's text.
    if (!live_->video_stream || !live_->video_stream->is_streaming()) {
        live_->video_stream = std::make_unique<VideoStream>(*rtsp_url, sound_->capture_settings());
        // A frame's arrival brings the display loop's next tick forward, so a picture does
        // not wait up to 5 ms for it; the loop itself goes on as before.
        live_->video_stream->set_frame_listener([this] {
            post_to_ui(this, [this] {
                if (!live_->update_thread || shut_down_) return;
                live_->display_timer->stop();
                update();
            });
        });
        // Told on the reader thread; read again on the UI thread, where the stream may be another.
        live_->video_stream->set_problem_listener([this](StreamProblem) {
            post_to_ui(this, [this] {
                if (!shut_down_) emit stream_problem_changed(stream_problem_text());
            });
        });
        live_->picture_wait.connected(live_->display_stats.frames_shown, std::chrono::steady_clock::now());
        refresh_picture_placeholder();
        // The PTZ session, the display loop, the first preset read and "Rozłącz" follow when
        // the set-up ends, on a worker so that a silent camera never holds the window.
        begin_connect_setup(ip, password_entry_->text().toStdString(), camera_type);
    } else {
        disconnect();
        connect_button_->setText("Połącz");
    }
}

void CameraApp::disconnect() {
    abandon_connect_setup();
    kept_->remember_at_first_picture.reset();
    retire_video_stream();
    sound_->stream_ended();
    // Only the PTZ service of the live session; its other fields stay.
    ptz_->ptz.reset();
    presets_->presets.clear();
    tour_->rotation_presets.clear();
    stop_rotation();
    live_->picture_wait.disconnected();
    refresh_picture_placeholder();
}

void CameraApp::start_update_thread() {
    if (live_->update_thread) return;
    live_->update_thread = true;
    ++live_->display_loop_starts;
    live_->display_timer = new QTimer(this);
    live_->display_timer->setSingleShot(true);
    live_->display_timer->setTimerType(Qt::PreciseTimer);
    connect(live_->display_timer, &QTimer::timeout, this, &CameraApp::update);
    live_->display_timer->start(kTickMs);
}

void CameraApp::update() {
    if (live_->video_stream) {
        if (std::optional<Frame> frame = live_->video_stream->get_frame()) {
            const auto work_start = std::chrono::steady_clock::now();
            // Shared, not copied: nobody writes to a frame once queued.
            live_->frame_queue->put(*frame);
            tour_->tour_frames->offer(*frame);  // one atomic read unless the tour is waiting for the picture
            if (motion_) motion_->offer(*frame);  // one atomic read unless motion detection is on
            if (point_steer_) point_steer_->offer_frame(*frame);  // the same while no gesture runs
            const bool drawn = live_->show_live_frame(*frame);
            const std::int64_t work_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now() - work_start)
                                             .count();
            ++live_->display_stats.frames_shown;
            live_->display_stats.work_ns_total += work_ns;
            live_->display_stats.work_ns_max = std::max(live_->display_stats.work_ns_max, work_ns);
            live_->display_stats.work_ns_last = work_ns;
            if (drawn) emit picture_shown();
            if (kept_->remember_at_first_picture) {
                const SucceededConnect done = std::move(*kept_->remember_at_first_picture);
                kept_->remember_at_first_picture.reset();
                note_connect_succeeded(done.family, done.address, done.login, done.password);
            }
        }
    }
    if (!shut_down_) live_->display_timer->start(kTickMs);
}

}  // namespace kavrel

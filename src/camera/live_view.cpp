// CameraApp's live view: the Connect/Disconnect toggle and the display loop.
#include "app/camera_app.h"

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
#include "display/full_screen_view.h"
#include "camera/ip_address.h"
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
    video_label_ = new VideoLabel(master_);
    video_label_->setObjectName("video_label");
    video_label_->setFixedSize(kPictureWidth, kPictureHeight);
    video_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    create_picture_placeholder();
    on_double_click(video_label_, [this] { enter_full_screen(); });
}

std::optional<std::string> CameraApp::generate_rtsp_url(const std::string& camera_type, const std::string& ip) const {
    // The Password field is read at the moment of the call.
    return kavrel::generate_rtsp_url(camera_type, ip, password_entry_->text().toStdString());
}

QString CameraApp::stream_problem_text() const {
    if (!video_stream_) return {};
    return QString::fromStdString(kavrel::stream_problem_text(video_stream_->problem(), language_));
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
    if (!video_stream_ || !video_stream_->is_streaming()) {
        video_stream_ = std::make_unique<VideoStream>(*rtsp_url);
        // A frame's arrival brings the display loop's next tick forward, so a picture does
        // not wait up to 5 ms for it; the loop itself goes on as before.
        video_stream_->set_frame_listener([this] {
            post_to_ui(this, [this] {
                if (!update_thread_ || shut_down_) return;
                display_timer_->stop();
                update();
            });
        });
        // Told on the reader thread; read again on the UI thread, where the stream may be another.
        video_stream_->set_problem_listener([this](StreamProblem) {
            post_to_ui(this, [this] {
                if (!shut_down_) emit stream_problem_changed(stream_problem_text());
            });
        });
        picture_wait_.connected(display_stats_.frames_shown, std::chrono::steady_clock::now());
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
    remember_at_first_picture_.reset();
    retire_video_stream();
    // Only the PTZ service of the live session; its other fields stay.
    ptz_.reset();
    presets_.clear();
    rotation_presets_.clear();
    stop_rotation();
    picture_wait_.disconnected();
    refresh_picture_placeholder();
}

void CameraApp::start_update_thread() {
    if (update_thread_) return;
    update_thread_ = true;
    ++display_loop_starts_;
    display_timer_ = new QTimer(this);
    display_timer_->setSingleShot(true);
    display_timer_->setTimerType(Qt::PreciseTimer);
    connect(display_timer_, &QTimer::timeout, this, &CameraApp::update);
    display_timer_->start(kTickMs);
}

void CameraApp::update() {
    if (video_stream_) {
        if (std::optional<Frame> frame = video_stream_->get_frame()) {
            const auto work_start = std::chrono::steady_clock::now();
            // Shared, not copied: nobody writes to a frame once queued.
            frame_queue_->put(*frame);
            tour_frames_->offer(*frame);  // one atomic read unless the tour is waiting for the picture
            if (point_steer_) point_steer_->offer_frame(*frame);  // the same while no gesture runs
            const bool drawn = show_live_frame(*frame);
            const std::int64_t work_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now() - work_start)
                                             .count();
            ++display_stats_.frames_shown;
            display_stats_.work_ns_total += work_ns;
            display_stats_.work_ns_max = std::max(display_stats_.work_ns_max, work_ns);
            display_stats_.work_ns_last = work_ns;
            if (drawn) emit picture_shown();
            if (remember_at_first_picture_) {
                const SucceededConnect done = std::move(*remember_at_first_picture_);
                remember_at_first_picture_.reset();
                note_connect_succeeded(done.family, done.address, done.login, done.password);
            }
        }
    }
    if (!shut_down_) display_timer_->start(kTickMs);
}

}  // namespace kavrel

// Start-up and closing of CameraApp: the constructor and initialize_ui, in their order.
#include "app/camera_app.h"
#include "steer/point_steer.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "app/action_guard.h"
#include "app/texts.h"
#include "app/window_place.h"
#include "video/frame_handoff.h"
#include "video/video_stream.h"
#include "common/log_records.h"
#include "timelapse/timelapse_room.h"
#include "media/media_room.h"
#include "discovery/ws_discovery.h"

namespace kavrel {

CameraApp::CameraApp(QWidget* master) : QObject(master), master_(master) {
    // Nothing is seen while the window is built or while the update check asks its question.
    master_->hide();
    language_ = kDefaultLanguage;
    create_language_dropdown();

    start_hour_var_.clear();
    end_hour_var_.clear();
    days_ = {"Pon", "Wt", "Śr", "Czw", "Pi", "So", "Niedz"};
    day_mapping_ = {{"Mon", "Pon"}, {"Tue", "Wt"}, {"Wed", "Śr"}, {"Thu", "Czw"},
                    {"Fri", "Pi"},  {"Sat", "So"}, {"Sun", "Niedz"}};
    timelapse_ = std::make_unique<TimelapseRoom>();
    worker_jobs_ = std::make_unique<WorkerJobs>(this);
    media_ = std::make_unique<MediaRoom>();

    update_thread_ = false;
    video_stream_.reset();
    create_video_frame();

    // Enter anywhere in the main window does what the Connect button does.
    QApplication::instance()->installEventFilter(this);

    check_for_updates();
    // The new installer runs on alone: the window is never shown and the run ends.
    if (installer_started_) return;

    segment_duration_var_ = "300";
    initialize_ui();
}

CameraApp::~CameraApp() { shutdown(); }

void CameraApp::initialize_ui() {
    presets_.clear();
    rotation_presets_.clear();
    rotation_counter_ = 0;
    is_rotating_ = false;

    create_widgets();
    show_default_widgets();
    create_kept_cameras();
    create_point_steer();

    frame_queue_ = std::make_unique<FrameHandoff>();
    place_main_window();

    create_discovery_queue();
    discovery_poll_timer_ = new QTimer(this);
    discovery_poll_timer_->setSingleShot(true);
    connect(discovery_poll_timer_, &QTimer::timeout, this, [this] { check_queue(); });
    timelapse_running_ = false;
    discovery_poll_timer_->start(100);

    master_->setWindowTitle("Kavrel Kontrola kamer ONVIF");
    master_->show();
    create_custom_menu();
    // The menu row makes the window taller, and a shown window may have its frame known.
    place_main_window();
    logrec::open_file("app.log");
}

void CameraApp::place_main_window() {
    const QPoint wanted(500, 50);
    // The window's size as its widgets need it now.
    if (master_->layout()) master_->layout()->activate();
    QScreen* screen = master_->screen();
    if (!screen) {
        master_->move(wanted);
        return;
    }
    // The screen that holds the place, where there are several side by side.
    for (QScreen* sibling : screen->virtualSiblings())
        if (sibling->geometry().contains(wanted)) screen = sibling;
    const QRect free = screen->availableGeometry();
    const QSize size = master_->frameGeometry().size();
    const ScreenPoint place = window_place({wanted.x(), wanted.y()}, size.width(), size.height(),
                                           {free.x(), free.y(), free.width(), free.height()});
    master_->move(place.x, place.y);
}

void CameraApp::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    leave_full_screen();
    abandon_connect_setup();
    // Every camera request under way is cut off; none of their results is applied.
    worker_jobs_->close(std::chrono::milliseconds(1500));
    end_ptz_lanes();
    if (point_steer_) point_steer_->shut_down();
    end_tour();
    timelapse_running_ = false;
    end_timelapse();
    end_media();
    if (display_timer_) display_timer_->stop();
    if (discovery_poll_timer_) discovery_poll_timer_->stop();
    end_ws_discovery();
    if (video_stream_) {
        video_stream_->stop_within(std::chrono::milliseconds(500));
        video_stream_.reset();
    }
}

bool CameraApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && widget && widget->window() == master_) {
            run_guarded("connect_and_start_stream", [this] { connect_and_start_stream(); });
            return true;
        }
        // The IP field's completion list is a window of its own; its completer handles the key first.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && is_kept_completion_list(watched)) {
            connect_after_completion();
            return false;
        }
    }
    return QObject::eventFilter(watched, event);
}

QString CameraApp::camera_var() const {
    if (!camera_dropdown_) return {};
    if (camera_dropdown_->currentIndex() < 0) return camera_dropdown_->placeholderText();
    return camera_dropdown_->currentText();
}

QString CameraApp::text(const std::string& key) const {
    return QString::fromStdString(text_for(language_, key));
}

}  // namespace kavrel

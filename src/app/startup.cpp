// Start-up and closing of CameraApp: the constructor and initialize_ui, in their order.
#include "app/camera_app.h"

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
#include "camera/kept_cameras_room.h"
#include "camera/live_view_room.h"
#include "presets/presets_room.h"
#include "presets/tour_room.h"
#include "ptz/ptz_room.h"
#include "discovery/discovery_room.h"
#include "update/update_room.h"
#include "video/frame_handoff.h"
#include "video/video_stream.h"
#include "common/log_records.h"
#include "timelapse/timelapse_room.h"
#include "media/media_room.h"
#include "discovery/ws_discovery.h"

namespace kavrel {

CameraApp::CameraApp(QWidget* master)
    : QObject(master),
      master_(master),
      live_(std::make_unique<LiveViewRoom>()),
      kept_(std::make_unique<KeptCamerasRoom>()),
      ptz_(std::make_unique<PtzRoom>()),
      presets_(std::make_unique<PresetsRoom>()),
      tour_(std::make_unique<TourRoom>()),
      discovery_(std::make_unique<DiscoveryRoom>()),
      timelapse_(std::make_unique<TimelapseRoom>()),
      media_(std::make_unique<MediaRoom>()),
      updates_(std::make_unique<UpdateRoom>()) {
    // Nothing is seen while the window is built or while the update check asks its question.
    master_->hide();
    language_ = kDefaultLanguage;
    create_language_dropdown();

    timelapse_->start_hour_var.clear();
    timelapse_->end_hour_var.clear();
    timelapse_->days = {"Pon", "Wt", "Śr", "Czw", "Pi", "So", "Niedz"};
    timelapse_->day_mapping = {{"Mon", "Pon"}, {"Tue", "Wt"}, {"Wed", "Śr"}, {"Thu", "Czw"},
                               {"Fri", "Pi"},  {"Sat", "So"}, {"Sun", "Niedz"}};
    worker_jobs_ = std::make_unique<WorkerJobs>(this);

    live_->update_thread = false;
    live_->video_stream.reset();
    create_video_frame();

    // Enter anywhere in the main window does what the Connect button does.
    QApplication::instance()->installEventFilter(this);

    check_for_updates();
    // The new installer runs on alone: the window is never shown and the run ends.
    if (updates_->installer_started) return;

    media_->segment_duration_var = "300";
    initialize_ui();
}

CameraApp::~CameraApp() { shutdown(); }

void CameraApp::initialize_ui() {
    presets_->presets.clear();
    tour_->rotation_presets.clear();
    tour_->rotation_counter = 0;
    tour_->is_rotating = false;

    create_widgets();
    wire_extra_rooms();
    show_default_widgets();
    create_kept_cameras();

    live_->frame_queue = std::make_unique<FrameHandoff>();
    place_main_window();

    discovery_->create_discovery_queue(language_);
    discovery_->discovery_poll_timer = new QTimer(this);
    discovery_->discovery_poll_timer->setSingleShot(true);
    connect(discovery_->discovery_poll_timer, &QTimer::timeout, this, [this] { check_queue(); });
    timelapse_->timelapse_running = false;
    discovery_->discovery_poll_timer->start(100);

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
    ptz_->end_ptz_lanes();
    end_tour();
    timelapse_->timelapse_running = false;
    timelapse_->end_timelapse();
    end_media();
    end_extra_rooms();
    if (live_->display_timer) live_->display_timer->stop();
    if (discovery_->discovery_poll_timer) discovery_->discovery_poll_timer->stop();
    discovery_->end_ws_discovery();
    if (live_->video_stream) {
        live_->video_stream->stop_within(std::chrono::milliseconds(500));
        live_->video_stream.reset();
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

/*
 * Watches the live picture for motion and turns each event into a photo, a clip, an upload and a
 * notice. Frames passed to `offer` while armed go through a tap to a worker thread, which runs the
 * detector and handles the start and end of events. Options and zones live on the UI side;
 * `refresh_armed` and `refresh_folder` publish copies of them under `shared_mutex_`, so the worker
 * reads no widgets. A second thread uploads finished files from a bounded queue. Console lines,
 * notices and signals go back through `post_to_ui`.
 */
#include "motion/motion_watch.h"

#include <QAction>
#include <QChildEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "app/camera_app.h"
#include "app/ui_thread.h"
#include "common/settings.h"
#include "display/full_screen_view.h"
#include "display/video_label.h"
#include "media/console.h"
#include "motion/clip_recorder.h"
#include "motion/desktop_notice.h"
#include "motion/events_window.h"
#include "motion/motion_files.h"
#include "motion/motion_texts.h"
#include "motion/move_hold.h"
#include "motion/zone_editor.h"
#include "ptz/move_activity.h"
#include "timelapse/photo_file.h"
#include "video/frame.h"
#include "video/frame_tap.h"

namespace kavrel {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// These seconds come from the steady clock and are no date; only differences between them mean
// something. `on_started` hands such a difference to `local_time_before` to get a calendar time.
double seconds_of(SteadyClock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The local wall clock `ago` seconds before now.
timelapse::LocalTime local_time_before(double ago) {
    const auto at = std::chrono::system_clock::now() -
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(ago));
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
#ifdef _WIN32
    // The two platforms take the arguments in opposite order. Both fill our own `tm`, where plain
    // localtime would share one static buffer between threads.
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    timelapse::LocalTime l;
    // `tm` counts years from 1900 and months from 0, so 127 and 0 become 2027 and 1.
    l.year = tm.tm_year + 1900;
    l.month = tm.tm_mon + 1;
    l.day = tm.tm_mday;
    l.hour = tm.tm_hour;
    l.minute = tm.tm_min;
    l.second = tm.tm_sec;
    l.weekday = tm.tm_wday;
    return l;
}

// The detector's thumbnail: from the screen copy when the frame has one (a few hundred cache
// lines, still warm from the decoding thread), else from the whole picture (one cache line per
// sample: about 0.3 ms a 1080p picture on a busy machine, measured in the live view).
Thumbnail motion_thumbnail(const Frame& frame) {
    int width = 0, height = 0, stride = 0;
    // A screen copy smaller than the thumbnail has too few pixels to fill it, so the whole picture
    // is used then too.
    if (const std::uint8_t* luma = frame.screen_luma(width, height, stride); luma && width >= kThumbWidth &&
                                                                             height >= kThumbHeight)
        return grey_thumbnail(luma, width, height, static_cast<std::size_t>(stride), 1);
    return frame_thumbnail(frame);
}

// Paths waiting for the uploader. When 32 are waiting, a further one is not queued; its file stays
// in the folder.
constexpr std::size_t kUploadsQueued = 32;
// The longest wait for a frame in one round of the worker. It bounds how late the worker notices
// disarming or lets a quiet time end an event when no frames come.
constexpr auto kFrameWait = 200ms;

QString key(const char* name) { return QString("motion/") + name; }

}  // namespace

MotionWatch::MotionWatch(CameraApp& app) : app_(app), frames_(std::make_shared<FrameTap>()) {
    notice_ = std::make_unique<DesktopNotice>();
    clips_ = std::make_shared<ClipRecorder>();
    // Set before any clip can begin. The clip is queued for upload here, once it is finished,
    // while the photo is queued at the event's start.
    clips_->set_on_finished([this](const std::string& path, double seconds) {
        if (want_ftp_) {
            std::lock_guard lock(upload_mutex_);
            if (uploads_.size() < kUploadsQueued) uploads_.push_back(path);
            upload_wake_.notify_one();
        }
        const QString file = QString::fromStdString(path);
        // The lambda keeps its own copy of the name, because `path` is only a reference that
        // belongs to this call.
        post_to_ui(this, [this, file, seconds] {
            char length[32];
            std::snprintf(length, sizeof length, " (%.1f s)", seconds);
            media::console_line(("Nagranie zdarzenia zapisane: " + file + length).toStdString());
            emit clip_written(file);
        });
    });
    // Options are read before the menu is built, since its tick shows `enabled`, and before the
    // refresh calls below publish them.
    load_options();
    frames_->open();
    build_menu();
    if (QWidget* label = app_.master()->findChild<QWidget*>("video_label")) attach_to_picture(label);
    // The full-screen view is made (a child of the main window) when first entered; its picture
    // gets the same menu.
    app_.master()->installEventFilter(this);
    connect(&app_, &CameraApp::connect_setup_finished, this, &MotionWatch::camera_changed);
    if (QLineEdit* folder = app_.save_path_entry())
        connect(folder, &QLineEdit::textChanged, this, &MotionWatch::refresh_folder);
    schedule_timer_ = new QTimer(this);
    connect(schedule_timer_, &QTimer::timeout, this, &MotionWatch::refresh_armed);
    // The schedule opens and closes with the clock and no signal tells of it, so arming is worked
    // out again every second.
    schedule_timer_->start(1000);
    camera_changed();
    refresh_folder();
    refresh_armed();
    // The threads start last: they use the clips, the tap and the published copies made above.
    worker_ = std::thread([this] { run_worker(); });
    uploader_ = std::thread([this] { upload_worker(); });
}

MotionWatch::~MotionWatch() { shutdown(); }

bool MotionWatch::eventFilter(QObject* watched, QEvent* event) {
    // ChildPolished comes once the child is fully constructed; at ChildAdded it may still be a
    // bare QObject and the cast would fail.
    if (watched == app_.master() && event->type() == QEvent::ChildPolished) {
        auto* view = qobject_cast<FullScreenView*>(static_cast<QChildEvent*>(event)->child());
        // The property marks a view already served, so a repeated event does not connect the menu
        // twice.
        if (view && !view->property("motion_menu").toBool()) {
            view->setProperty("motion_menu", true);
            attach_to_picture(view->label());
        }
    }
    return QObject::eventFilter(watched, event);
}

// May be called early and again from the destructor; the second call does nothing. The worker is
// joined before the clips are finished, so no event can begin a new clip after that. The uploader
// is joined later, as finishing a clip may still touch its queue.
void MotionWatch::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    app_.master()->removeEventFilter(this);
    stop_ = true;
    frames_->close();
    upload_wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    // A clip under way is finished and closed, playable.
    if (clips_) clips_->finish_all(1500ms);
    if (uploader_.joinable()) uploader_.join();
    if (zone_editor_) zone_editor_->close();
}

void MotionWatch::load_options() {
    auto s = settings::open();
    Options o;
    o.enabled = s->value(key("enabled"), o.enabled).toBool();
    // Missing keys keep the defaults of `Options`, and stored numbers are forced into range: a
    // sensitivity of 250 becomes 100.
    o.sensitivity = std::clamp(s->value(key("sensitivity"), o.sensitivity).toInt(), 1, 100);
    o.photo = s->value(key("photo"), o.photo).toBool();
    o.clip = s->value(key("clip"), o.clip).toBool();
    o.pre_roll = std::clamp(s->value(key("pre_roll"), o.pre_roll).toInt(), 0, ClipRecorder::kMaxPreRoll);
    o.post_roll = std::clamp(s->value(key("post_roll"), o.post_roll).toInt(), 0, 60);
    o.ftp = s->value(key("ftp"), o.ftp).toBool();
    o.notify = s->value(key("notify"), o.notify).toBool();
    o.schedule = s->value(key("schedule"), o.schedule).toBool();
    o.folder = s->value(key("folder"), o.folder).toString();
    options_ = o;
}

void MotionWatch::save_options() const {
    auto s = settings::open();
    s->setValue(key("enabled"), options_.enabled);
    s->setValue(key("sensitivity"), options_.sensitivity);
    s->setValue(key("photo"), options_.photo);
    s->setValue(key("clip"), options_.clip);
    s->setValue(key("pre_roll"), options_.pre_roll);
    s->setValue(key("post_roll"), options_.post_roll);
    s->setValue(key("ftp"), options_.ftp);
    s->setValue(key("notify"), options_.notify);
    s->setValue(key("schedule"), options_.schedule);
    s->setValue(key("folder"), options_.folder);
    settings::restrict_to_owner(*s);
}

// The one way in for changed options: keep, save, then publish. `options_` must be assigned before
// the tick is set, because `setChecked` comes back through `set_enabled`, which stops only when it
// finds the value already equal.
void MotionWatch::set_options(const Options& options) {
    options_ = options;
    save_options();
    if (enabled_action_) enabled_action_->setChecked(options_.enabled);
    refresh_folder();
    refresh_armed();
}

void MotionWatch::set_enabled(bool on) {
    if (options_.enabled == on) return;
    // The other options are copied unchanged, so this switch goes the same way as the settings.
    Options o = options_;
    o.enabled = on;
    set_options(o);
    media::console_line(on ? "Wykrywanie ruchu włączone." : "Wykrywanie ruchu wyłączone.");
}

void MotionWatch::set_zones(const motion::ZoneMask& zones) {
    zones_ = zones;
    // Without a camera address the zones still take effect but are not stored, and last until
    // `camera_changed` runs next.
    if (!camera_key_.isEmpty()) {
        auto s = settings::open();
        s->setValue("motion/zones/" + camera_key_, QString::fromStdString(zones.to_text()));
        settings::restrict_to_owner(*s);
    }
    refresh_armed();
}

// The motion folder wins over the timelapse's; empty when neither is set. It reads a widget, so
// the worker uses `folder_copy_` instead.
QString MotionWatch::folder() const {
    if (!options_.folder.isEmpty()) return options_.folder;
    return app_.save_path_entry() ? app_.save_path_entry()->text() : QString();
}

int MotionWatch::notices_sent() const { return notice_->sent(); }
int MotionWatch::notices_answered() const { return notice_->answered(); }

int MotionWatch::clips_under_way() const { return clips_ ? clips_->clips_under_way() : 0; }

std::size_t MotionWatch::pre_roll_bytes() const { return clips_ ? clips_->ring_bytes() : 0; }

void MotionWatch::camera_changed() {
    QLineEdit* ip = app_.master()->findChild<QLineEdit*>("ip_entry");
    const QString address = ip ? ip->text().trimmed() : QString();
    camera_key_ = address;
    // Begins with every cell armed so that the last camera's zones do not carry over. That also
    // stands when the stored text is missing or malformed, as `from_text` then gives nothing.
    zones_ = motion::ZoneMask::all();
    if (!address.isEmpty()) {
        auto s = settings::open();
        if (auto kept = motion::ZoneMask::from_text(s->value("motion/zones/" + address).toString().toStdString()))
            zones_ = *kept;
    }
    refresh_armed();
}

void MotionWatch::refresh_folder() {
    std::lock_guard lock(shared_mutex_);
    folder_copy_ = folder().toStdString();
}

// Publishes the options and zones to the other threads and decides whether frames are judged. It
// must run after any change to them; the timer also runs it each second.
void MotionWatch::refresh_armed() {
    const bool armed = options_.enabled && (!options_.schedule || app_.is_time_to_run());
    {
        std::lock_guard lock(shared_mutex_);
        motion::MotionRules rules;
        // Only the sensitivity is the user's; the other rules keep their defaults, such as 0.3 s
        // of motion before an event.
        rules.sensitivity = options_.sensitivity;
        rules_copy_ = rules;
        zones_copy_ = zones_;
        // Goes up on every call, changed or not; the worker copies the rules when its own number
        // differs.
        ++rules_turn_;
    }
    want_photo_ = options_.photo;
    want_ftp_ = options_.ftp;
    want_clip_ = options_.clip;
    // Follows `enabled` and not the schedule, so the recorder's setting does not change when the
    // scheduled hours begin or end.
    if (clips_) clips_->set_rolls(options_.clip && options_.enabled, options_.pre_roll, options_.post_roll);
    // Set after the copies, so a worker that sees itself newly armed finds the current rules.
    armed_ = armed;
    if (enabled_action_ && enabled_action_->isChecked() != options_.enabled) enabled_action_->setChecked(options_.enabled);
}

void MotionWatch::offer(const Frame& frame) {
    // While disarmed a frame costs one atomic read. Relaxed order is enough, as nothing else is
    // read on the strength of this flag here.
    if (armed_.load(std::memory_order_relaxed)) frames_->offer(frame);
}

void MotionWatch::build_menu() {
    const std::string& lang = app_.language();
    menu_ = new QMenu(app_.master());
    menu_->setObjectName("motion_menu");
    enabled_action_ = menu_->addAction(motion::text(lang, "Wykrywanie ruchu"));
    enabled_action_->setObjectName("motion_enabled_action");
    enabled_action_->setCheckable(true);
    // Ticked before the signal is connected, so showing the stored state does not count as a
    // switch by the user.
    enabled_action_->setChecked(options_.enabled);
    connect(enabled_action_, &QAction::toggled, this, &MotionWatch::set_enabled);
    zones_action_ = menu_->addAction(motion::text(lang, "Strefy ruchu"));
    zones_action_->setObjectName("motion_zones_action");
    zones_action_->setCheckable(true);
    connect(zones_action_, &QAction::toggled, this, &MotionWatch::edit_zones);
    QAction* settings = menu_->addAction(motion::text(lang, "Ustawienia ruchu..."));
    settings->setObjectName("motion_settings_action");
    connect(settings, &QAction::triggered, this, &MotionWatch::show_settings);
    QAction* events = menu_->addAction(motion::text(lang, "Zdarzenia ruchu..."));
    events->setObjectName("motion_events_action");
    connect(events, &QAction::triggered, this, &MotionWatch::show_events);
    // Relabelled for the language chosen when it opens.
    connect(menu_, &QMenu::aboutToShow, this, [this, settings, events] {
        const std::string& l = app_.language();
        enabled_action_->setText(motion::text(l, "Wykrywanie ruchu"));
        zones_action_->setText(motion::text(l, "Strefy ruchu"));
        settings->setText(motion::text(l, "Ustawienia ruchu..."));
        events->setText(motion::text(l, "Zdarzenia ruchu..."));
    });
}

void MotionWatch::attach_to_picture(QWidget* picture) {
    picture->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picture, &QWidget::customContextMenuRequested, this,
            [this, picture](const QPoint& at) { menu_->popup(picture->mapToGlobal(at)); });
}

// Runs on each change of the menu tick: ticking opens the editor over the picture in view, full
// screen or not, and unticking closes it.
void MotionWatch::edit_zones(bool on) {
    if (!on) {
        if (zone_editor_) zone_editor_->close();
        return;
    }
    if (zone_editor_) return;
    QWidget* picture = app_.master()->findChild<QWidget*>("video_label");
    if (app_.full_screen_shown() && app_.full_screen_view()) picture = app_.full_screen_view()->findChild<QWidget*>("full_screen_label");
    if (!picture) return;
    zone_editor_ = new motion::ZoneEditor(picture, zones_, motion::text(app_.language(),
        "Kliknij pola, w których ruch ma się liczyć. Prawy przycisk lub Esc kończy."));
    // Each change in the editor goes through `set_zones`, so it is stored and reaches the detector
    // while the editor is still open.
    connect(zone_editor_, &motion::ZoneEditor::zones_changed, this, &MotionWatch::set_zones);
    // The editor is going: the entry is unticked without asking it to close again.
    connect(zone_editor_, &QObject::destroyed, this, [this] {
        if (!zones_action_) return;
        const QSignalBlocker quiet(zones_action_);
        zones_action_->setChecked(false);
    });
    zone_editor_->show();
}

// The worker thread's loop. The detector and the hold are local to it and need no lock; the rules
// and zones reach them only as copies.
void MotionWatch::run_worker() {
    motion::MotionDetector detector;
    motion::MoveHold hold;
    std::uint64_t turn = 0;
    bool was_armed = false;
    // The first moving frame since the picture was last quiet: the photo's moment.
    std::optional<std::pair<double, Frame>> first_moving;
    motion::MotionDetector::Step last;
    while (!stop_) {
        std::optional<Frame> frame = frames_->take_within(kFrameWait);
        if (stop_) break;
        const double now = seconds_of(SteadyClock::now());
        const bool armed = armed_;
        if (!armed) {
            // The detector is about to forget the event and could not report its end, so it is
            // ended here from the last step. With a start at 100.0 and last motion at 107.5 the
            // length is 7.5 s.
            if (was_armed && detector.in_event()) on_ended(last.last_motion - last.event_start, last.last_motion);
            // The background would be out of date by the time watching resumes, so it is learnt
            // anew.
            if (was_armed) detector.reset();
            was_armed = false;
            first_moving.reset();
            continue;
        }
        was_armed = true;
        {
            std::lock_guard lock(shared_mutex_);
            if (turn != rules_turn_) {
                turn = rules_turn_;
                detector.set_rules(rules_copy_);
                detector.set_zones(zones_copy_);
            }
        }
        motion::MotionDetector::Step step;
        if (!frame) {
            // Without frames time still passes, so an event can end when the stream stalls.
            step = detector.check(now);
        } else {
            const Thumbnail thumb = motion_thumbnail(*frame);
            const ptz::MoveActivity& moves = ptz::MoveActivity::shared();
            // Told about the camera's own moves, `held` decides whether this thumbnail counts;
            // when it does not, the detector learns the background from it.
            const bool held =
                hold.held(thumb, now, moves.moving(), moves.commands(), seconds_of(moves.last_command()));
            step = detector.feed(thumb, now, held);
            ++frames_judged_;
            // An event is declared only after 0.3 s of motion, when the subject may have left, so
            // the first moving frame is kept for the photo. `in_event` is asked after `feed` and
            // is already true on the starting frame.
            if (step.moving && !detector.in_event() && !first_moving) first_moving.emplace(now, *frame);
            // A short gap does not lose the kept frame: with the first motion at 10.0, a still
            // frame at 10.2 keeps it and one at 10.4 drops it.
            if (!step.moving && !detector.in_event() && first_moving && now - first_moving->first > 0.3)
                first_moving.reset();
        }
        if (step.started) {
            const Frame& photo = first_moving ? first_moving->second : *frame;
            on_started(photo, step.event_start, now);
            first_moving.reset();
        }
        if (step.ended) on_ended(step.last_motion - step.event_start, step.last_motion);
        // Kept for the disarmed branch above, which needs the times of an event cut short.
        last = step;
    }
}

// Runs on the worker thread, so saving the photo holds up the judging of frames but not the
// window.
void MotionWatch::on_started(const Frame& frame, double started_at, double now) {
    ++events_started_;
    std::string folder;
    {
        std::lock_guard lock(shared_mutex_);
        folder = folder_copy_;
    }
    // Named for when motion began, not when it was confirmed: started at 100.0 and declared at
    // 100.4, the wall clock is taken 0.4 s back.
    const timelapse::LocalTime start = local_time_before(now - started_at);
    const std::string stem = motion::event_stem(start);
    std::string photo_path;
    if (folder.empty()) {
        post_to_ui(this, [] { media::console_line("Ruch wykryty, ale nie wybrano folderu zapisu: nic nie zapisano."); });
    } else if (want_photo_) {
        if (auto path = timelapse::write_new_photo(frame, folder, stem)) photo_path = *path;
    }
    std::string clip_path;
    if (!folder.empty() && want_clip_ && clips_) {
        // The clip takes the photo's name (its number too), or the stem's first free one.
        const std::string name = photo_path.empty() ? stem + ".jpg" : timelapse::base_name(photo_path);
        // A shared name lets `events_from_names` join the two files: "ruch_20270104_221500_02.jpg"
        // gives "ruch_20270104_221500_02.mkv". The clip gets the steady-clock start, the same
        // scale as the `last_motion` sent at the end.
        clip_path = clips_->begin(folder, motion::clip_name_for(name), started_at, frame.source_width(),
                                  frame.source_height());
    }
    if (!photo_path.empty() && want_ftp_) {
        std::lock_guard lock(upload_mutex_);
        if (uploads_.size() < kUploadsQueued) uploads_.push_back(photo_path);
        upload_wake_.notify_one();
    }
    const QString when = QString::fromStdString(motion::start_text(start));
    const QString photo = QString::fromStdString(photo_path);
    const QString clip = QString::fromStdString(clip_path);
    post_to_ui(this, [this, when, photo, clip] {
        QString line = "Ruch wykryty: " + when;
        if (!photo.isEmpty()) line += ", zdjęcie " + photo;
        if (!clip.isEmpty()) line += ", nagranie " + clip;
        media::console_line(line.toStdString());
        // `options_` is read here because this part runs on the UI thread. The notice names the
        // photo, or the clip when there is no photo.
        if (options_.notify) notify(when, photo.isEmpty() ? clip : photo);
        emit event_started(photo);
    });
}

void MotionWatch::on_ended(double seconds, double last_motion) {
    // The recorder is given the time of the last motion, not of this call, which comes later by
    // the quiet time.
    if (clips_) clips_->motion_ended(last_motion);
    post_to_ui(this, [this, seconds] {
        char line[96];
        std::snprintf(line, sizeof line, "Ruch ustał po %.1f s.", seconds);
        media::console_line(line);
        emit event_ended(seconds);
    });
}

void MotionWatch::notify(const QString& when, const QString& path) {
    const QString body = path.isEmpty() ? when : when + "\n" + path;
    notice_->show(motion::text(app_.language(), "Ruch wykryty"), body);
}

void MotionWatch::upload_worker() {
    while (true) {
        std::string path;
        {
            std::unique_lock lock(upload_mutex_);
            upload_wake_.wait(lock, [this] { return stop_ || !uploads_.empty(); });
            // Stopping comes before the queue: paths still waiting are left, and closing waits
            // only for an upload already running.
            if (stop_) return;
            path = uploads_.front();
            uploads_.pop_front();
        }
        // Uploaded with the lock released, so the threads that queue files do not wait for the
        // network.
        app_.upload_ftp(path);
    }
}

}  // namespace kavrel

namespace kavrel {

void MotionWatch::show_events() {
    // One window at a time: an open one is pointed at the current folder and brought forward.
    if (events_window_) {
        events_window_->set_folder(folder());
        events_window_->raise();
        events_window_->activateWindow();
        return;
    }
    events_window_ = new motion::EventsWindow(app_.master(), folder(), app_.language());
    // Both signals come after the writing: the clip's when it is finished, the event's after the
    // photo was saved, so a refresh finds the file.
    connect(this, &MotionWatch::clip_written, events_window_, &motion::EventsWindow::refresh);
    connect(this, &MotionWatch::event_started, events_window_, &motion::EventsWindow::refresh);
    events_window_->show();
}

}  // namespace kavrel

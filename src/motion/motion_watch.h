// Motion: the window watches the live picture while the operator does not, and keeps a photo
// and a clip of every event. One class of its own, owned by CameraApp and wired to it in one
// place: it takes the decoded pictures from the display loop, judges them on
// a worker thread of its own (motion/motion_detector.h, our own moves held by
// motion/move_hold.h), and on each event writes the photo (ruch_YYYYmmdd_HHMMSS.jpg, never
// replacing a file), the clip from the camera's own packets (motion/clip_recorder.h), prints a
// console line, sends the files by FTP where ticked and shows a desktop notification.
//
// What the operator sees: nothing at first start. A right click on the live picture (in the
// window or full screen) opens its menu: "Wykrywanie ruchu" on or off, "Strefy ruchu" (cells of
// a grid over the picture toggled by clicks), "Ustawienia ruchu..." and "Zdarzenia ruchu...".
// Everything set is kept (the settings' "motion/" group; zones per camera address).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "motion/motion_detector.h"

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace kavrel {

class CameraApp;
class Frame;
class FrameTap;
class ClipRecorder;
class DesktopNotice;

namespace motion {
class ZoneEditor;
class EventsWindow;
class SettingsDialog;
}

class MotionWatch : public QObject {
    Q_OBJECT

public:
    // What the operator sets, as kept.
    struct Options {
        bool enabled = false;
        int sensitivity = 50;
        bool photo = true;
        bool clip = true;
        int pre_roll = 3;   // seconds of the clip before the event
        int post_roll = 5;  // seconds after motion ended
        bool ftp = false;
        bool notify = true;
        bool schedule = false;  // only when the timelapse's days and hours say so
        QString folder;         // empty: the timelapse's folder
    };

    explicit MotionWatch(CameraApp& app);
    ~MotionWatch() override;

    // Closing the window: the worker ends, a clip under way is finished (bounded waits).
    void shutdown();
    // Each picture the display loop shows (UI thread); one atomic read while detection is off.
    void offer(const Frame& frame);

    const Options& options() const { return options_; }
    // Applies and keeps new options (the settings dialog's OK).
    void set_options(const Options& options);
    void set_enabled(bool on);
    // The zones of the camera connected last (all cells when none are kept for it).
    motion::ZoneMask zones() const { return zones_; }
    void set_zones(const motion::ZoneMask& zones);
    // The folder events go to now ("" when neither ours nor the timelapse's is set).
    QString folder() const;

    // The picture's menu (built once; shown by a right click on the picture).
    QMenu* menu() const { return menu_; }
    // Opens the events list (also from the menu).
    void show_events();
    void show_settings();
    // Zone marking on the picture on show (the window's or the full-screen one), or off.
    void edit_zones(bool on);

    // For tests and the manual: events seen since start.
    int events_started() const { return events_started_; }
    // Pictures the detector has judged since start (armed and watching).
    std::uint64_t frames_judged() const { return frames_judged_; }
    // Clips being written now.
    int clips_under_way() const;
    // Desktop notifications sent, and answered by a notification server.
    int notices_sent() const;
    int notices_answered() const;
    bool worker_alive() const { return worker_.joinable(); }
    // Clips: bytes kept for the pre-roll now, and the ring's bound.
    std::size_t pre_roll_bytes() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // On the UI thread, after the photo (if any) is written.
    void event_started(const QString& photo_path);
    void event_ended(double seconds);
    // A clip was finished and closed (playable).
    void clip_written(const QString& path);

private:
    void load_options();
    void save_options() const;
    void build_menu();
    void attach_to_picture(QWidget* picture);
    void refresh_armed();
    void refresh_folder();
    void camera_changed();
    void run_worker();
    void on_started(const Frame& frame, double started_at, double now);
    void on_ended(double seconds, double last_motion);
    void upload_worker();
    void notify(const QString& start_text, const QString& photo_path);

    CameraApp& app_;
    Options options_;
    QString camera_key_;  // the address the zones are kept under
    motion::ZoneMask zones_ = motion::ZoneMask::all();

    // Copies the worker reads.
    std::atomic<bool> armed_{false};
    std::atomic<bool> want_photo_{true};
    std::atomic<bool> want_ftp_{false};
    std::atomic<bool> want_clip_{true};
    mutable std::mutex shared_mutex_;
    std::string folder_copy_;
    motion::MotionRules rules_copy_;
    motion::ZoneMask zones_copy_ = motion::ZoneMask::all();
    std::uint64_t rules_turn_ = 0;

    std::shared_ptr<FrameTap> frames_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
    std::atomic<int> events_started_{0};
    std::atomic<std::uint64_t> frames_judged_{0};

    // Uploads, one at a time on a thread of their own; the queue is bounded.
    std::mutex upload_mutex_;
    std::condition_variable upload_wake_;
    std::deque<std::string> uploads_;
    std::thread uploader_;

    std::shared_ptr<ClipRecorder> clips_;
    std::unique_ptr<DesktopNotice> notice_;

    QMenu* menu_ = nullptr;
    QAction* enabled_action_ = nullptr;
    QAction* zones_action_ = nullptr;
    QTimer* schedule_timer_ = nullptr;
    QPointer<motion::ZoneEditor> zone_editor_;
    QPointer<motion::EventsWindow> events_window_;
    bool shut_down_ = false;
};

}  // namespace kavrel

// CameraApp: the one controller. It owns the main window's widgets and all run-time
// state. Its member functions are cut into one .cpp per subsystem; the sections below
// name the file of each.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "onvif/types.h"
#include "discovery/discovery_queue.h"
#include "discovery/network_interface.h"
#include "presets/preset_record.h"
#include "presets/tour_list.h"
#include "camera/kept_cameras_rules.h"
#include "display/picture_wait.h"
#include "ptz/ptz_setup.h"
#include "app/worker_jobs.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStringListModel;
class QTextEdit;
class QTimer;
class QWidget;

namespace kavrel {

namespace layout {
enum class Page;
}
class Frame;
class FrameHandoff;
class FullScreenView;
class PtzKeys;
class FrameTap;
class VideoStream;
namespace discovery {
class DiscoveryShared;
class WsDiscoverySearches;
}
struct TimelapseRoom;
struct MediaRoom;
namespace media {
class Recorder;
}
namespace timelapse {
struct LocalTime;
class LoopControl;
class RecentNames;
}
namespace onvif {
class Session;
struct TransportOptions;
}
namespace ptz {
class SessionLane;
class SessionLanes;
}
namespace steer {
class PointSteer;
}

class CameraApp : public QObject {
    Q_OBJECT

public:
    // ---- start-up and shell (app/startup.cpp) ----
    // Builds everything on `master` (the main window) and shows it.
    explicit CameraApp(QWidget* master);
    ~CameraApp() override;

    void initialize_ui();
    // +500+50, or the nearest place where the whole window is on its screen (app/startup.cpp).
    void place_main_window();
    // The run is over: workers are told to stop, the stream is stopped.
    void shutdown();
    // The text of `key` in the current language.
    QString text(const std::string& key) const;
    // The camera combo box's text: a family key, or its placeholder while none is chosen.
    QString camera_var() const;

    // ---- widgets (app/widgets.cpp) ----
    void create_widgets();

    // ---- header, menu and pages (app/pages.cpp) ----
    void create_custom_menu();
    void hide_all_widgets();
    void show_default_widgets();  // main page
    void show_settings();         // timelapse page
    void show_ptz_control();      // presets page
    // Puts a widget in the cell the layout table gives its name, in its parent's grid.
    void place(QWidget* widget);

    // ---- help (app/instructions.cpp) ----
    void open_instructions();

    // ---- language (app/language.cpp) ----
    void create_language_dropdown();
    void change_language();
    void update_ui_texts();

    // ---- live view (camera/live_view.cpp) ----
    void create_video_frame();
    void connect_and_start_stream();
    void disconnect();
    void start_update_thread();
    void update();
    std::optional<std::string> generate_rtsp_url(const std::string& camera_type, const std::string& ip) const;
    // Connect's set-up (camera/connect_setup.cpp): the PTZ session and the first preset read run
    // on a worker thread; meanwhile the window stays live and the Connect button is disabled.
    bool connect_setup_running() const { return connect_setup_cancel_ != nullptr; }
    // Full screen (display/full_screen.cpp): a double-click on the picture shows it on the whole
    // of the window's monitor; a double-click there or Esc returns.
    void enter_full_screen();
    void leave_full_screen();
    bool full_screen_shown() const;
    // The full-screen window (nullptr until first entered).
    FullScreenView* full_screen_view() const;
    // The picture area's notice while no picture comes (display/live_view_placeholder.cpp):
    // what it waits for in the current language, and the stream's reason under it.
    void create_picture_placeholder();
    void refresh_picture_placeholder();

    // ---- remembered cameras (camera/kept_cameras.cpp) ----
    // The IP field's completions and context menu; at start, the newest camera filled in.
    void create_kept_cameras();
    // Family, address, Login and (from the keyring) password of a kept camera.
    void fill_from_kept(const QString& address);
    // "Zapomnij tę kamerę": off the list, its password out of the keyring.
    void forget_camera(const QString& address);
    // Enter in the IP field's completion list connects, after the completer has chosen (a
    // highlighted camera's fields filled, its password once the keyring has answered).
    bool is_kept_completion_list(const QObject* watched) const;
    void connect_after_completion();
    const std::vector<KeptCamera>& kept_cameras() const { return kept_cameras_; }
    // Why no live picture comes, short, in the current language; empty while pictures come or
    // without a stream. stream_problem_changed() tells when it changes.
    QString stream_problem_text() const;

    // ---- PTZ (ptz/ptz.cpp) ----
    void create_ptz_widgets();
    // Opens the PTZ session for the family and prepares its move request. Throws on failure.
    void init_onvif(const std::string& ip, const std::string& password, const std::string& camera_type);
    // A pad event: direction "up", "down", "left", "right", "zoom_in", "zoom_out" or "zoom";
    // action "start" or "stop". Failures go to the console.
    void control_ptz_continuous(const std::string& direction, const std::string& action);
    void stop_ptz();
    // Connection settings of the PTZ sessions opened from now on (time-outs, keep-alive).
    void set_onvif_options(const onvif::TransportOptions& options);
    // The keyboard pad (ptz/ptz_keys.h), watching the picture and the pad; a full-screen view
    // watches itself with it too.
    PtzKeys* ptz_keys() const { return ptz_keys_; }
    // Point and steer on the picture (steer/point_steer.h), wired in steer/point_steer_wiring.cpp.
    steer::PointSteer* point_steer() const { return point_steer_; }
    // Writes into the PTZ session's fields what a set-up learnt (see ptz/ptz_setup.h).
    void apply_ptz_setup(const std::string& camera_type, const ptz::SetupResult& result);
    // Moves, Stops and preset reads queued for the camera or under way (they run on lanes).
    int ptz_commands_under_way() const;

    // ---- presets (presets/preset_widgets.cpp, presets/presets.cpp) ----
    void create_preset_widgets();
    // The read through the PTZ session: at connect and after every add and clear. It runs on the
    // session's lane; its records or its box follow on the UI thread.
    void update_presets();
    // Add and clear hold their two buttons until their read has ended.
    void add_preset();
    // The add's first step; `then` runs on the UI thread once its box (if any) is closed.
    void create_new_preset(std::function<void()> then);       // ICSEE/XMeye
    void update_preset_position(std::function<void()> then);  // the other families
    void goto_preset();
    void remove_preset();
    const std::vector<PresetRecord>& presets() const { return presets_; }
    // Camera operations whose answer has not been shown yet (they run on worker threads).
    int camera_operations_under_way() const { return camera_operations_; }

    // ---- tour (presets/tour_widgets.cpp, presets/tour_ui.cpp, presets/tour_thread.cpp) ----
    void create_tour_widgets();
    void create_stopwatch_and_rotation_counter();
    void add_to_rotation();
    void start_rotation();
    void stop_rotation();
    void resume_rotation();
    void update_stopwatch();
    void update_rotation_counter();
    // The stopwatch's monotonic clock in seconds; tests put in their own.
    void set_tour_clock(std::function<double()> clock);
    bool is_rotating() const { return is_rotating_; }
    int rotation_counter() const { return rotation_counter_; }
    std::size_t rotation_entries() const { return rotation_presets_.size(); }
    bool tour_thread_alive() const { return rotation_presets_.thread_alive(); }
    // The frames the tour watches while it waits for the picture to settle (fed by the display loop).
    FrameTap& tour_frames() { return *tour_frames_; }

    // ---- timelapse (timelapse/timelapse_widgets.cpp, timelapse/timelapse.cpp, timelapse/ftp_settings.cpp) ----
    void create_timelapse_widgets();
    // The four input checks, shared with the recording; shows the first failure's box.
    bool validate_inputs();
    void start_timelapse();
    void stop_timelapse();
    void browse_save_path();
    // Whether a pass is due now by the ticked days and the time window.
    bool is_time_to_run() const;
    // Prints its line, then stores the frame as a photo named by the clock. Capture thread.
    void save_frame(const Frame& frame, const std::string& save_path, timelapse::RecentNames& recent);
    // Writes the frame as a new photo "<stem>.jpg" in `folder` (the next free "<stem>_NN.jpg"
    // when that name is taken; a file is never replaced), then uploads it under that name
    // (never replacing one on the server) and removes it as the save option says. `recent`:
    // the names the caller's run of photos has used. Any thread but the UI thread.
    void store_photo(const Frame& frame, const std::string& folder, const std::string& stem,
                     timelapse::RecentNames& recent);
    void create_ftp_settings();
    // Sends one local photo to the FTP server set on the page under its own name, or the next
    // free numbered one when the server holds that name; true once the server has confirmed
    // the store (`stored_name`: the name it took). Failures go to the console. Any thread.
    bool upload_ftp(const std::string& path, std::string* stored_name = nullptr);
    void test_ftp_connection();
    bool timelapse_running() const { return timelapse_running_; }
    const std::optional<QString>& timelapse_save_path() const { return timelapse_save_path_; }
    QFrame* timelapse_frame() const { return timelapse_frame_; }
    QLineEdit* save_path_entry() const { return save_path_entry_; }
    // Tests put in their own wall clock (before Start) and FTP time-outs.
    void set_timelapse_clock(std::function<timelapse::LocalTime()> clock);
    void set_ftp_timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds reply);
    // Capture loops whose threads have not ended yet.
    int capture_loops_alive() const;

    // ---- movie and recording (media/movie.cpp, media/recording.cpp) ----
    void create_movie_widgets();
    void create_recording_widgets();
    // Folder and frame-rate dialogs, then a movie run.
    void create_movie();
    void make_movie_thread(const QString& folder, int fps);
    void update_progress(int percent);
    void ask_to_play_movie(const QString& movie_path);
    void play_movie(const QString& movie_path);
    void start_recording();
    void stop_recording();
    // Tests put in their own way of opening the finished movie.
    void set_movie_opener(std::function<void(const QString&)> opener);
    media::Recorder& recorder();
    int movie_runs_under_way() const;

    // ---- discovery (discovery/discovery.cpp; the window in discovery/cameras_window.cpp) ----
    void create_scan_button();
    // The scan button: the window step, the first drain, then one probe per host of the /24.
    void scan_for_cameras();
    // "Odśwież": a new empty window and a new sweep.
    void restart_scan_for_cameras();
    std::optional<std::string> get_active_interface() const;
    // The base address ("a.b.c.") of the interface's first IPv4 address.
    std::optional<std::string> get_ip_range_for_interface(const std::string& interface_name) const;
    // The discovery poll: drains the queue, then again 200 ms later.
    void check_queue();
    // The found-cameras refresh: drains the queue, then again 2000 ms later while its window lives.
    void refresh_cameras_display();
    // Shows findings, opening a found-cameras window first when there is none.
    void display_cameras(const std::vector<discovery::FoundCamera>& cameras);
    // Tests put in a computer of their own (e.g. one without a gateway).
    void set_network_query(discovery::NetworkQuery query);
    // The found-cameras window if it exists (the reference may stay set after it is gone).
    QWidget* cameras_window() const;
    bool cameras_window_set() const { return discovery_.window_set; }
    discovery::DiscoveryQueue& discovery_queue();

    // ---- updates (update/update.cpp) ----
    void check_for_updates();
    void download_update();
    void unpack_and_install(const QString& file_path);
    // The installer has been started: the run ends at once and the window is never shown.
    bool installer_started() const { return installer_started_; }
    // Limits of the archive download from now on: no bytes for `stall`, or `total` in all.
    void set_download_timeouts(std::chrono::milliseconds stall, std::chrono::milliseconds total);

    // ---- state read by tests and benchmarks ----
    QWidget* master() const { return master_; }
    VideoStream* video_stream() const { return video_stream_.get(); }
    FrameHandoff& frame_queue() { return *frame_queue_; }
    bool display_loop_started() const { return update_thread_; }
    int display_loop_starts() const { return display_loop_starts_; }
    const std::string& language() const { return language_; }

    // What the display loop has done, for benchmarks: pictures shown and the UI thread's
    // time spent on them (from taking the frame to the picture handed to the window system).
    struct DisplayStats {
        std::uint64_t frames_shown = 0;
        std::int64_t work_ns_total = 0;
        std::int64_t work_ns_max = 0;
        std::int64_t work_ns_last = 0;
    };
    const DisplayStats& display_stats() const { return display_stats_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // After each picture is drawn on video_label, or on the full-screen view while it is shown
    // (painted and handed to the window system).
    void picture_shown();
    // A connect's set-up has ended and its outcome is on screen (also when it failed).
    void connect_setup_finished();
    // The keyring has answered a read, a write or a removal of a kept camera's password.
    void kept_password_read();
    void kept_password_written();
    void kept_password_removed();
    // The stream's reason for no picture changed; `reason` is stream_problem_text().
    void stream_problem_changed(const QString& reason);

private:
    QWidget* master_;

    // Shell
    std::string language_;
    QComboBox* language_dropdown_ = nullptr;

    // Timelapse tables (filled by the timelapse room)
    QString start_hour_var_;
    QString end_hour_var_;
    std::vector<std::string> days_;
    std::map<std::string, std::string> day_mapping_;

    // Live view
    bool update_thread_ = false;
    int display_loop_starts_ = 0;
    std::unique_ptr<VideoStream> video_stream_;
    QLabel* video_label_ = nullptr;  // a VideoLabel (display/video_label.h)
    QTimer* display_timer_ = nullptr;
    std::unique_ptr<FrameHandoff> frame_queue_;
    DisplayStats display_stats_;
    PictureWaitWatch picture_wait_;
    QTimer* picture_wait_timer_ = nullptr;
    std::unique_ptr<WorkerJobs> worker_jobs_;
    WorkerJobs::Cancel connect_setup_cancel_;  // set while a set-up runs
    std::uint64_t connect_setup_id_ = 0;
    QPointer<FullScreenView> full_screen_;
    QPointer<QWidget> focus_before_full_screen_;
    // Shows a new picture where the picture is on screen now: the full-screen view or video_label.
    bool show_live_frame(const Frame& frame);
    void begin_connect_setup(const std::string& ip, const std::string& password, const std::string& camera_type);
    void finish_connect_setup(std::uint64_t id, const std::string& camera_type, ptz::SetupResult result);
    // Disconnect or close during a set-up: its result is dropped and its requests cut off.
    void abandon_connect_setup();
    // Disconnect: the stream is let go at once and its reader stopped on a worker (a reader inside
    // a silent camera's answer takes up to a tenth of a second to notice).
    void retire_video_stream();

    // Remembered cameras: kept once the set-up has passed and the first picture has come.
    struct SucceededConnect {
        std::string family, address, login;
        QString password;
    };
    std::optional<SucceededConnect> connect_fields_;  // as typed at the press
    std::optional<SucceededConnect> remember_at_first_picture_;
    std::vector<KeptCamera> kept_cameras_;
    QStringListModel* kept_model_ = nullptr;
    std::uint64_t password_read_id_ = 0;
    bool password_read_pending_ = false;
    QTimer* connect_after_password_ = nullptr;  // runs while an Enter waits for the password
    bool keyring_unavailable_ = false;  // for the rest of the run: nothing is stored
    void refresh_kept_model();
    void keyring_unavailable(const char* why);
    void give_up_password_read();
    void note_connect_succeeded(const std::string& family, const std::string& address, const std::string& login,
                                const QString& password);

    // PTZ session: each field is written only by the set-up of the families that use it,
    // and stays as it was when another family connects. Sessions are shared, so a field keeps
    // the camera it was made for after `onvif_cam_` moves on.
    struct MoveRequest {
        std::string profile_token;
        onvif::PtzSpeed velocity;
    };
    std::shared_ptr<onvif::Session> onvif_cam_;
    std::shared_ptr<onvif::Session> media_service_;
    std::shared_ptr<onvif::Session> ptz_;          // ICSEE/XMeye, Camhi; cleared at disconnect
    std::shared_ptr<onvif::Session> ptz_service_;  // Videolink, Setoong
    std::optional<std::string> media_profile_token_;
    std::optional<onvif::Profile> media_profile_;
    std::optional<MoveRequest> request_;   // ICSEE/XMeye (prepared), Videolink/Setoong (per event)
    std::optional<MoveRequest> requestc_;  // Camhi
    std::shared_ptr<onvif::TransportOptions> onvif_options_;
    QFrame* ptz_control_frame_ = nullptr;
    QPushButton* ptz_up_button_ = nullptr;
    QPushButton* ptz_down_button_ = nullptr;
    QPushButton* ptz_left_button_ = nullptr;
    QPushButton* ptz_right_button_ = nullptr;
    QPushButton* zoom_in_button_ = nullptr;
    QPushButton* zoom_out_button_ = nullptr;
    QFrame* ptz_speed_frame_ = nullptr;
    QLabel* ptz_speed_label_ = nullptr;
    QSlider* ptz_speed_slider_ = nullptr;
    PtzKeys* ptz_keys_ = nullptr;
    // One lane per session in use: a session's requests in order, off the UI thread (shared:
    // its type stays out of this header).
    std::shared_ptr<ptz::SessionLanes> ptz_lanes_;
    ptz::SessionLane& ptz_lane(const std::shared_ptr<onvif::Session>& session);
    // Closing the window: queued Stops get a moment, then every lane is cut off.
    void end_ptz_lanes();
    void create_point_steer();
    steer::PointSteer* point_steer_ = nullptr;

    // Recording
    QString segment_duration_var_;

    // Presets
    std::vector<PresetRecord> presets_;
    int camera_operations_ = 0;
    QComboBox* preset_dropdown_ = nullptr;
    QFrame* buttons_frame_ = nullptr;
    // Sets the preset list to the records' names; the text shown stays.
    void refill_preset_list();
    // The fields a read's records take: as they were when the read was asked for (the connect's
    // read: at the press), not when its answer comes in.
    struct PresetReadFields {
        std::string family, address, login, password;
    };
    PresetReadFields preset_read_fields() const;
    // Replaces `presets` by what a read brought, or shows the read's error box.
    void apply_preset_read(const ptz::SetupResult::PresetRead& read, const PresetReadFields& fields);
    // The read on the PTZ session's lane; `then` runs on the UI thread after its outcome.
    void read_presets(std::function<void()> then);
    // Which camera is current; it changes at every connect and disconnect. An operation's answer
    // is applied only while the camera it started on is still current.
    using CameraTurn = std::pair<std::uint64_t, bool>;
    CameraTurn camera_turn() const;
    // What one step of an add or a clear learnt on its own session.
    struct PresetStep {
        bool no_profile = false;
        std::optional<std::string> token;  // a new preset's
        std::optional<std::string> failure;
    };
    struct PresetSession {
        std::string address;
        int port = 0;
        std::string user, password;
    };
    // Runs `work` on a session of its own (opened from `target`) on a worker, then `done` on the
    // UI thread, unless the window closed or the camera changed meanwhile.
    void run_preset_step(std::function<PresetStep(onvif::Session&)> work, const PresetSession& target,
                         std::function<void(const PresetStep&)> done);
    // The selected record; nothing when there is none, or after the missing-data box.
    std::optional<PresetRecord> selected_with_session_data();
    int preset_changes_ = 0;  // adds and clears under way
    void begin_preset_operation();
    void end_preset_operation();
    void hold_preset_buttons(bool held);

    // Tour: entries and the tour thread's life are guarded inside TourList; the flag is
    // written by the UI thread only, the counter raised by the tour thread only.
    TourList rotation_presets_;
    std::atomic<int> rotation_counter_{0};
    std::atomic<bool> is_rotating_{false};
    std::thread rotation_thread_;
    std::function<double()> tour_clock_;
    std::optional<double> rotation_start_time_;
    std::optional<double> rotation_stopped_time_;
    std::optional<double> elapsed_time_before_stop_;
    QTimer* stopwatch_timer_ = nullptr;
    QPushButton* add_to_rotation_button_ = nullptr;
    QPushButton* start_rotation_button_ = nullptr;
    QPushButton* stop_rotation_button_ = nullptr;
    QPushButton* resume_rotation_button_ = nullptr;
    QLabel* stopwatch_display_ = nullptr;
    QLabel* rotation_counter_display_ = nullptr;
    QLabel* rotation_start_time_display_ = nullptr;
    double tour_now() const;
    // Starts a tour thread if none is alive (joining the one that has just ended).
    void start_tour_thread_if_none();
    void rotate(const onvif::TransportOptions& options);
    // True when the GotoPreset was sent and answered.
    bool goto_preset_specific(const PresetRecord& record, const onvif::TransportOptions& options);
    // On the tour thread: shows an error box on the UI thread and waits until it is closed
    // (or the window closes).
    void show_tour_error(const QString& title, const QString& text);
    // Tour photos (presets/tour_photo.cpp): the check box, and what the tour thread reads of
    // it and of the timelapse folder, copied by the UI thread.
    QCheckBox* tour_photo_check_ = nullptr;
    std::shared_ptr<FrameTap> tour_frames_;  // shared: its type stays out of this header
    std::atomic<bool> tour_photos_{false};
    std::atomic<bool> tour_folder_told_{false};  // the no-folder box, once per Start or Resume
    mutable std::mutex tour_photo_mutex_;
    std::string tour_photo_folder_;
    void create_tour_photo_check();
    void relabel_tour_photo_check();  // after a language change
    // Copies the folder entry's text for the tour thread; follows its edits from then on.
    void refresh_tour_photo_folder();
    // One visit on the tour thread: with photos on (and a folder), waits until the picture has
    // settled after the GotoPreset sent at `sent` (seconds, steady clock), then stores a photo
    // named after the preset. Returns the part of the dwell it used since the arrival.
    std::chrono::milliseconds visit_with_photo(const PresetRecord& record, const onvif::TransportOptions& options,
                                               timelapse::RecentNames& recent);
    // Closing the window: the flag is cleared, every tour wait ends, the thread is joined.
    void end_tour();

    // Discovery. `shared` is the discovery queue and what the probes read; probe threads hold
    // it too, so it outlives this object while they run.
    struct DiscoveryState {
        std::shared_ptr<discovery::DiscoveryShared> shared;
        // The WS-Discovery searches and their workers, ended and joined at shutdown.
        std::unique_ptr<discovery::WsDiscoverySearches> ws_searches;
        bool window_set = false;  // `cameras_window`: set, or empty
        QPointer<QWidget> window;
        QPointer<QTextEdit> camera_text;
        QPushButton* scan_button = nullptr;
        discovery::NetworkQuery network;
    } discovery_;
    QTimer* discovery_poll_timer_ = nullptr;
    void create_discovery_queue();
    void drain_discovery_queue();
    // Closing the window: every WS-Discovery search ends at once (the sweep's probes run out).
    void end_ws_discovery();
    // Probes from now on make their labels in the new language.
    void discovery_language_changed();
    // The sweep's base address: the setting discovery/subnet, else the gateway interface's.
    std::optional<std::string> sweep_base() const;

    // Timelapse: the widgets the movie and recording share stay here; the rest of the room's
    // state (other widgets, the copies the capture thread reads, the loops) in TimelapseRoom.
    std::atomic<bool> timelapse_running_{false};
    std::optional<QString> timelapse_save_path_;
    QFrame* timelapse_frame_ = nullptr;
    QLineEdit* save_path_entry_ = nullptr;
    std::unique_ptr<TimelapseRoom> timelapse_;
    void run_timelapse(std::shared_ptr<timelapse::LoopControl> control, std::string interval_text,
                       std::string save_path);
    // The widgets' days, hours and option, and the FTP entries, copied for the capture thread.
    void refresh_timelapse_schedule();
    void refresh_ftp_settings();
    // Closing the window: loops end at once, uploads are cut off, threads joined.
    void end_timelapse();

    // Updates
    std::chrono::milliseconds download_stall_timeout_{std::chrono::seconds(30)};
    std::chrono::milliseconds download_total_timeout_{std::chrono::minutes(30)};
    // The version the operator agreed to download: the only one whose installer may start.
    QString offered_version_;
    bool installer_started_ = false;
    // Movie and recording (widgets, runs and the recording process in MediaRoom).
    std::unique_ptr<MediaRoom> media_;
    // Closing the window: a recording is stopped and its last segment converted, movie runs
    // are ended; every wait bounded.
    void end_media();

    // Widgets of the connection panel
    QGridLayout* grid_ = nullptr;
    QLabel* logo_label_ = nullptr;
    QFrame* camera_dropdown_frame_ = nullptr;
    QComboBox* camera_dropdown_ = nullptr;
    QFrame* input_frame_ = nullptr;
    QLabel* ip_label_ = nullptr;
    QLineEdit* ip_entry_ = nullptr;
    QLabel* login_label_ = nullptr;
    QLineEdit* login_entry_ = nullptr;
    QLabel* password_label_ = nullptr;
    QLineEdit* password_entry_ = nullptr;
    QPushButton* connect_button_ = nullptr;

    QPushButton* instructions_button_ = nullptr;
    QFrame* menu_frame_ = nullptr;

    void show_page(layout::Page page);

    bool shut_down_ = false;
};

}  // namespace kavrel

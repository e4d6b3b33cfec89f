// CameraApp: the one controller, and the rooms' table of contents. Each section names a room's
// files; the room's widgets, threads and flags are in a struct of its own beside its code
// (`*_room.h`), held here by one pointer. CameraApp itself keeps only what the rooms share.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/worker_jobs.h"
#include "camera/kept_cameras_rules.h"
#include "discovery/discovery_queue.h"
#include "discovery/network_interface.h"
#include "display/display_stats.h"
#include "presets/preset_record.h"
#include "ptz/ptz_setup.h"

class QComboBox; class QFrame; class QLineEdit; class QPushButton; class QWidget;

namespace kavrel {

class MotionWatch;
class Frame; class FrameHandoff; class FrameTap; class FullScreenView; class PtzKeys; class VideoStream;
class CameraSound;
struct DiscoveryRoom; struct KeptCamerasRoom; struct LiveViewRoom; struct MediaRoom; struct PresetsRoom;
struct PtzRoom; struct TimelapseRoom; struct TourRoom; struct UpdateRoom;
struct PresetReadFields; struct PresetSession; struct PresetStep;
namespace layout { enum class Page; }
namespace media { class Recorder; }
namespace onvif { class Session; struct TransportOptions; }
namespace timelapse { struct LocalTime; class LoopControl; class RecentNames; }
namespace steer { class PointSteer; }

class CameraApp : public QObject {
    Q_OBJECT

public:
    // ---- start-up and shell (app/startup.cpp) ----
    explicit CameraApp(QWidget* master);  // builds everything on the main window and shows it
    ~CameraApp() override;
    void initialize_ui();
    void place_main_window();  // +500+50, or the nearest place where it is whole on its screen
    void shutdown();  // the run is over: workers are told to stop, the stream is stopped
    QString text(const std::string& key) const;  // in the current language
    QString camera_var() const;  // the family chosen, or the combo box's placeholder
    QWidget* master() const { return master_; }

    // ---- widgets, menu, pages, help, language (app/widgets.cpp, pages.cpp, instructions.cpp, language.cpp) ----
    void create_widgets();
    void create_custom_menu();
    void hide_all_widgets();
    void show_default_widgets();  // main page
    void show_settings();         // timelapse page
    void show_ptz_control();      // presets page
    void place(QWidget* widget);  // in the cell the layout table gives its name, in its parent's grid
    void open_instructions();
    void create_language_dropdown();
    void change_language();
    void update_ui_texts();
    const std::string& language() const { return language_; }

    // ---- live view (camera/live_view.cpp, connect_setup.cpp; display/full_screen.cpp, live_view_placeholder.cpp) ----
    void create_video_frame();
    void connect_and_start_stream();
    void disconnect();
    void start_update_thread();
    void update();
    std::optional<std::string> generate_rtsp_url(const std::string& camera_type, const std::string& ip) const;
    bool connect_setup_running() const;  // the PTZ session and first preset read, on a worker
    // Full screen on the window's monitor: double-click the picture; a double-click or Esc returns.
    void enter_full_screen();
    void leave_full_screen();
    bool full_screen_shown() const;
    FullScreenView* full_screen_view() const;  // nullptr until first entered
    // The picture area's notice while no picture comes: what it waits for, and the stream's reason.
    void create_picture_placeholder();
    void refresh_picture_placeholder();
    QString stream_problem_text() const;  // why no picture comes, short (stream_problem_changed())
    VideoStream* video_stream() const;
    FrameHandoff& frame_queue();
    bool display_loop_started() const;
    int display_loop_starts() const;
    using DisplayStats = kavrel::DisplayStats;
    const DisplayStats& display_stats() const;

    CameraSound* camera_sound() const { return sound_; }  // the sound's room, for tests

    // ---- remembered cameras (camera/kept_cameras.cpp) ----
    void create_kept_cameras();  // the IP field's completions and menu; the newest camera filled in
    void fill_from_kept(const QString& address);
    void forget_camera(const QString& address);  // "Zapomnij tę kamerę": the password goes too
    bool is_kept_completion_list(const QObject* watched) const;
    void connect_after_completion();  // Enter in the IP field's completion list connects
    const std::vector<KeptCamera>& kept_cameras() const;

    // ---- PTZ (ptz/ptz.cpp) ----
    void create_ptz_widgets();
    // Opens the PTZ session for the family and prepares its move request. Throws on failure.
    void init_onvif(const std::string& ip, const std::string& password, const std::string& camera_type);
    // A pad event: direction "up", "down", "left", "right", "zoom_in", "zoom_out" or "zoom";
    // action "start" or "stop". Failures go to the console.
    void control_ptz_continuous(const std::string& direction, const std::string& action);
    void stop_ptz();
    void set_onvif_options(const onvif::TransportOptions& options);  // for the sessions opened from now on
    PtzKeys* ptz_keys() const;  // the keyboard pad (ptz/ptz_keys.h)
    steer::PointSteer* point_steer() const { return point_steer_; }  // point and steer (steer/point_steer.h)
    void apply_ptz_setup(const std::string& camera_type, const ptz::SetupResult& result);
    int ptz_commands_under_way() const;  // moves, Stops and preset reads queued or under way

    // ---- presets (presets/preset_widgets.cpp, presets.cpp) ----
    void create_preset_widgets();
    void update_presets();  // on the PTZ session's lane: at connect and after every add and clear
    void add_preset();
    // The add's first step; `then` runs on the UI thread once its box (if any) is closed.
    void create_new_preset(std::function<void()> then);       // ICSEE/XMeye
    void update_preset_position(std::function<void()> then);  // the other families
    void goto_preset();
    void remove_preset();
    const std::vector<PresetRecord>& presets() const;
    int camera_operations_under_way() const;

    // ---- tour (presets/tour_widgets.cpp, tour_ui.cpp, tour_thread.cpp, tour_photo.cpp) ----
    void create_tour_widgets();
    void create_stopwatch_and_rotation_counter();
    void add_to_rotation();
    void start_rotation();
    void stop_rotation();
    void resume_rotation();
    void update_stopwatch();
    void update_rotation_counter();
    void set_tour_clock(std::function<double()> clock);  // monotonic seconds; tests put in their own
    bool is_rotating() const;
    int rotation_counter() const;
    std::size_t rotation_entries() const;
    bool tour_thread_alive() const;
    FrameTap& tour_frames();  // the frames the tour watches while the picture settles

    // ---- timelapse (timelapse/timelapse_widgets.cpp, timelapse.cpp, ftp_settings.cpp) ----
    void create_timelapse_widgets();
    bool validate_inputs();  // the four checks, shared with the recording; the first failure's box
    void start_timelapse();
    void stop_timelapse();
    void browse_save_path();
    bool is_time_to_run() const;
    // Prints its line, then stores the frame as a photo named by the clock. Capture thread.
    void save_frame(const Frame& frame, const std::string& save_path, timelapse::RecentNames& recent);
    // A new photo "<stem>.jpg" in `folder`, sent and removed as the save option says. Not the UI thread.
    void store_photo(const Frame& frame, const std::string& folder, const std::string& stem,
                     timelapse::RecentNames& recent);
    void create_ftp_settings();
    // One photo to the FTP server set on the page; true once stored (`stored_name`: as what). Any thread.
    bool upload_ftp(const std::string& path, std::string* stored_name = nullptr);
    void test_ftp_connection();
    bool timelapse_running() const;
    const std::optional<QString>& timelapse_save_path() const { return timelapse_save_path_; }
    QFrame* timelapse_frame() const { return timelapse_frame_; }
    QLineEdit* save_path_entry() const { return save_path_entry_; }
    // Tests put in their own wall clock (before Start) and FTP time-outs.
    void set_timelapse_clock(std::function<timelapse::LocalTime()> clock);
    void set_ftp_timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds reply);
    int capture_loops_alive() const;

    // ---- movie and recording (media/movie.cpp, recording.cpp) ----
    void create_movie_widgets();
    void create_recording_widgets();
    void create_movie();
    void make_movie_thread(const QString& folder, int fps);
    void update_progress(int percent);
    void ask_to_play_movie(const QString& movie_path);
    void play_movie(const QString& movie_path);
    void start_recording();
    void stop_recording();
    void set_movie_opener(std::function<void(const QString&)> opener);  // tests open it their way
    media::Recorder& recorder();
    int movie_runs_under_way() const;

    // ---- discovery (discovery/discovery.cpp, cameras_window.cpp) ----
    void create_scan_button();
    void scan_for_cameras();  // the window step, the first drain, then one probe per host of the /24
    void restart_scan_for_cameras();  // "Odśwież": a new empty window and a new sweep
    std::optional<std::string> get_active_interface() const;
    std::optional<std::string> get_ip_range_for_interface(const std::string& interface_name) const;
    void check_queue();              // the discovery poll: drains the queue, again 200 ms later
    void refresh_cameras_display();  // drains the queue, again 2000 ms later while its window lives
    void display_cameras(const std::vector<discovery::FoundCamera>& cameras);
    void set_network_query(discovery::NetworkQuery query);  // tests put in a computer of their own
    QWidget* cameras_window() const;  // if it exists (the reference may stay set after it is gone)
    bool cameras_window_set() const;
    discovery::DiscoveryQueue& discovery_queue();

    // ---- updates (update/update.cpp) ----
    void check_for_updates();
    void download_update();
    void unpack_and_install(const QString& file_path);
    bool installer_started() const;  // then the run ends at once and the window is never shown
    // Limits of the archive download from now on: no bytes for `stall`, or `total` in all.
    void set_download_timeouts(std::chrono::milliseconds stall, std::chrono::milliseconds total);

    // ---- extra rooms, for tests ----
    MotionWatch* motion() const { return motion_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // After each picture is drawn on video_label, or on the full-screen view while it is shown.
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
    // What the rooms share: the main window, the language, the connection panel, the camera work
    // off the UI thread, the close, and the timelapse widgets the movie, recording and tour read.
    QWidget* master_;
    std::string language_;
    QComboBox* language_dropdown_ = nullptr;
    QFrame* camera_dropdown_frame_ = nullptr;
    QComboBox* camera_dropdown_ = nullptr;
    QLineEdit* ip_entry_ = nullptr;
    QLineEdit* login_entry_ = nullptr;
    QLineEdit* password_entry_ = nullptr;
    QPushButton* connect_button_ = nullptr;
    std::unique_ptr<WorkerJobs> worker_jobs_;
    bool shut_down_ = false;
    std::optional<QString> timelapse_save_path_;
    QFrame* timelapse_frame_ = nullptr;
    QLineEdit* save_path_entry_ = nullptr;

    // The rooms, one each (its `*_room.h` beside its code), made first and gone last.
    std::unique_ptr<LiveViewRoom> live_;
    std::unique_ptr<KeptCamerasRoom> kept_;
    std::unique_ptr<PtzRoom> ptz_;
    std::unique_ptr<PresetsRoom> presets_;
    std::unique_ptr<TourRoom> tour_;
    std::unique_ptr<DiscoveryRoom> discovery_;
    std::unique_ptr<TimelapseRoom> timelapse_;
    std::unique_ptr<MediaRoom> media_;
    std::unique_ptr<UpdateRoom> updates_;

    // ---- extra rooms (app/extra_rooms.cpp) ----
    // Capabilities beyond the named ones (motion, steering to a point, sound): each a class of its
    // own in its own folder, held by one member here, made and wired in wire_extra_rooms() once
    // the widgets exist, and ended in end_extra_rooms() before the stream stops.
    void wire_extra_rooms();
    void end_extra_rooms();
    steer::PointSteer* point_steer_ = nullptr;  // Shift-click, box and wheel on the picture (steer/)
    CameraSound* sound_ = nullptr;  // the camera's sound (sound/camera_sound.h), a child of the window
    std::unique_ptr<MotionWatch> motion_;  // motion detection (motion/motion_watch.h)

    // The rooms' steps that need more than their room; each is described at its definition.
    void show_page(layout::Page page);
    void begin_connect_setup(const std::string& ip, const std::string& password, const std::string& camera_type);
    void finish_connect_setup(std::uint64_t id, const std::string& camera_type, ptz::SetupResult result);
    void abandon_connect_setup();
    void retire_video_stream();
    void note_connect_succeeded(const std::string& family, const std::string& address, const std::string& login,
                                const QString& password);
    PresetReadFields preset_read_fields() const;
    void apply_preset_read(const ptz::SetupResult::PresetRead& read, const PresetReadFields& fields);
    void read_presets(std::function<void()> then);
    void run_preset_step(std::function<PresetStep(onvif::Session&)> work, const PresetSession& target,
                         std::function<void(const PresetStep&)> done);
    std::optional<PresetRecord> selected_with_session_data();
    void start_tour_thread_if_none();
    void rotate(const onvif::TransportOptions& options);
    bool goto_preset_specific(const PresetRecord& record, const onvif::TransportOptions& options);
    void show_tour_error(const QString& title, const QString& text);
    void create_tour_photo_check();
    void refresh_tour_photo_folder();
    std::chrono::milliseconds visit_with_photo(const PresetRecord& record, const onvif::TransportOptions& options,
                                               timelapse::RecentNames& recent);
    void end_tour();
    void drain_discovery_queue();
    std::optional<std::string> sweep_base() const;
    void run_timelapse(std::shared_ptr<timelapse::LoopControl> control, std::string interval_text,
                       std::string save_path);
    void end_media();
};

}  // namespace kavrel

// The timelapse page's state beside CameraApp's shared members: the weekday tables, its other
// widgets, the copies of the widgets' values that the capture thread reads, and the capture loops.
#pragma once

#include <QString>

#include <string>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "timelapse/capture_loop.h"
#include "timelapse/ftp_client.h"
#include "timelapse/timelapse_rules.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kavrel {

struct TimelapseRoom {
    TimelapseRoom() { ftp_options.cancel = &closing; }

    // The weekday tables and the hours chosen, prepared by the constructor.
    QString start_hour_var;
    QString end_hour_var;
    std::vector<std::string> days;
    std::map<std::string, std::string> day_mapping;
    // Set by the UI thread at Start and Stop.
    std::atomic<bool> timelapse_running{false};

    // Widgets (the folder entry and the frame are CameraApp's own).
    QLabel* zdjecia_label = nullptr;
    QLineEdit* interval_entry = nullptr;
    QPushButton* browse_button = nullptr;
    QPushButton* start_timelapse_button = nullptr;
    QPushButton* stop_timelapse_button = nullptr;
    QButtonGroup* save_option_group = nullptr;
    QRadioButton* local_radio = nullptr;
    QRadioButton* ftp_radio = nullptr;
    QRadioButton* disk_ftp_radio = nullptr;
    QFrame* days_frame = nullptr;
    std::map<std::string, QCheckBox*> days_checkboxes;
    QComboBox* start_hour_combo = nullptr;
    QComboBox* end_hour_combo = nullptr;
    QFrame* ftp_settings_frame = nullptr;
    QLineEdit* ftp_address_entry = nullptr;
    QLineEdit* ftp_port_entry = nullptr;
    QLineEdit* ftp_login_entry = nullptr;
    QLineEdit* ftp_password_entry = nullptr;
    QLineEdit* ftp_path_entry = nullptr;
    QPushButton* test_ftp_button = nullptr;

    // The UI thread writes these copies whenever a widget changes; the capture thread
    // reads them at each pass and each upload.
    mutable std::mutex values_mutex;
    timelapse::Schedule schedule;
    timelapse::FtpSettings ftp;

    timelapse::FtpOptions ftp_options;
    std::function<timelapse::LocalTime()> clock = timelapse::local_now;

    // Set when the window closes: pauses and uploads end at once.
    std::atomic<bool> closing{false};
    // Held through each pass, so a stopped loop's last pass ends before a new loop's first.
    std::mutex pass_mutex;
    // The loops started and not yet joined; the last one is the current loop.
    struct Loop {
        std::shared_ptr<timelapse::LoopControl> control;
        std::thread thread;
    };
    std::vector<Loop> loops;
    // The "Test FTP" check under way; joined when it reports, or when the window closes.
    std::thread ftp_test_thread;

    // The widgets' days, hours and option, and the FTP entries, copied for the capture thread.
    void refresh_timelapse_schedule();
    void refresh_ftp_settings();
    // Closing the window: loops end at once, uploads are cut off, threads joined.
    void end_timelapse();
};

}  // namespace kavrel

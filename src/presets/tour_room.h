// The tour's state beside CameraApp: its entries and thread, the flag and the counter, the
// stopwatch, its buttons and displays, and the tour photos' check box and copies.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "presets/tour_list.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace kavrel {

class FrameTap;

struct TourRoom {
    // Entries and the tour thread's life are guarded inside TourList; the flag is written by
    // the UI thread only, the counter raised by the tour thread only.
    TourList rotation_presets;
    std::atomic<int> rotation_counter{0};
    std::atomic<bool> is_rotating{false};
    std::thread rotation_thread;

    // The stopwatch: its clock in seconds (tests put in their own) and its times.
    std::function<double()> tour_clock;
    std::optional<double> rotation_start_time;
    std::optional<double> rotation_stopped_time;
    std::optional<double> elapsed_time_before_stop;
    QTimer* stopwatch_timer = nullptr;
    double tour_now() const;

    QPushButton* add_to_rotation_button = nullptr;
    QPushButton* start_rotation_button = nullptr;
    QPushButton* stop_rotation_button = nullptr;
    QPushButton* resume_rotation_button = nullptr;
    QLabel* stopwatch_display = nullptr;
    QLabel* rotation_counter_display = nullptr;
    QLabel* rotation_start_time_display = nullptr;

    // Tour photos: the check box, the frames the tour watches while it waits for the picture
    // to settle (fed by the display loop), and what the tour thread reads of the check box and
    // of the timelapse folder, copied by the UI thread.
    QCheckBox* tour_photo_check = nullptr;
    std::shared_ptr<FrameTap> tour_frames;
    std::atomic<bool> tour_photos{false};
    std::atomic<bool> tour_folder_told{false};  // the no-folder box, once per Start or Resume
    std::mutex tour_photo_mutex;
    std::string tour_photo_folder;
    void relabel_tour_photo_check(const std::string& language);  // after a language change
};

}  // namespace kavrel

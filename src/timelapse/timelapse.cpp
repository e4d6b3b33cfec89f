// Timelapse capture: the input checks, Start and Stop, the folder chooser, and the capture
// loop with its schedule rule and photo saving on the loop's own thread.
#include "app/camera_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <filesystem>

#include "camera/live_view_room.h"
#include "video/frame.h"
#include "video/frame_handoff.h"
#include "timelapse/photo_file.h"
#include "timelapse/timelapse_room.h"

namespace kavrel {

bool CameraApp::validate_inputs() {
    const TimelapseRoom& room = *timelapse_;
    timelapse::Inputs inputs;
    inputs.save_path = save_path_entry_->text().toStdString();
    for (const auto& [day, check] : room.days_checkboxes) inputs.any_day_ticked |= check->isChecked();
    inputs.start_hour_chosen = room.start_hour_combo->currentIndex() >= 0;
    inputs.end_hour_chosen = room.end_hour_combo->currentIndex() >= 0;
    inputs.interval = room.interval_entry->text().toStdString();
    if (const std::optional<std::string> error = timelapse::first_failing_check(inputs)) {
        QMessageBox::critical(master_, QString::fromUtf8("Błąd"), QString::fromStdString(*error));
        return false;
    }
    return true;
}

void CameraApp::start_timelapse() {
    if (!validate_inputs()) return;
    if (timelapse_->timelapse_running) {
        QMessageBox::information(master_, "Informacja", QString::fromUtf8("Timelapse już działa."));
        return;
    }
    TimelapseRoom& room = *timelapse_;
    timelapse_->timelapse_running = true;
    timelapse_save_path_ = save_path_entry_->text();
    room.start_timelapse_button->setText("Timelapse Running...");

    // Loops stopped earlier that have ended by now are joined; the others end on their own.
    std::erase_if(room.loops, [](TimelapseRoom::Loop& loop) {
        if (!loop.control->finished()) return false;
        loop.thread.join();
        return true;
    });
    auto control = std::make_shared<timelapse::LoopControl>();
    std::string interval = room.interval_entry->text().toStdString();
    std::string folder = save_path_entry_->text().toStdString();
    room.loops.push_back({control, std::thread([this, control, interval = std::move(interval),
                                                folder = std::move(folder)]() mutable {
                              run_timelapse(control, std::move(interval), std::move(folder));
                          })});
}

void CameraApp::stop_timelapse() {
    if (!timelapse_->timelapse_running) return;
    TimelapseRoom& room = *timelapse_;
    timelapse_->timelapse_running = false;
    // Only the current loop can still be running; it ends before its next pass.
    if (!room.loops.empty()) room.loops.back().control->stop();
    room.start_timelapse_button->setText("Start Timelapse");
    QMessageBox::information(master_, "Informacja", "Timelapse zatrzymany.");
    if (auto* movie = master_->findChild<QPushButton*>("create_movie_button")) movie->setEnabled(true);
}

void CameraApp::browse_save_path() {
    const QString folder = QFileDialog::getExistingDirectory(master_);
    if (!folder.isEmpty()) save_path_entry_->setText(folder);
}

void CameraApp::run_timelapse(std::shared_ptr<timelapse::LoopControl> control, std::string interval_text,
                              std::string save_path) {
    timelapse::RecentNames recent;
    const timelapse::CaptureSteps steps{
        [this] { return is_time_to_run(); },
        [this, &save_path, &recent] {
            std::optional<Frame> frame = live_->frame_queue->take();
            if (frame) save_frame(*frame, save_path, recent);
            return frame.has_value();
        }};
    timelapse::run_capture_loop(interval_text, *control, timelapse_->pass_mutex, steps);
    control->mark_finished();
}

// Whether a pass is due now by the ticked days and the time window.
bool CameraApp::is_time_to_run() const {
    const TimelapseRoom& room = *timelapse_;
    timelapse::Schedule schedule;
    {
        std::lock_guard lock(room.values_mutex);
        schedule = room.schedule;
    }
    return timelapse::is_time_to_run(schedule, room.day_mapping, room.clock());
}

void CameraApp::save_frame(const Frame& frame, const std::string& save_path, timelapse::RecentNames& recent) {
    std::printf("Zapisywanie klatki...\n");
    std::fflush(stdout);
    store_photo(frame, save_path, timelapse::photo_stem(timelapse_->clock()), recent);
}

// Writes the frame as a new photo "<stem>.jpg" in `folder` (the next free "<stem>_NN.jpg"
// when that name is taken; a file is never replaced), then uploads it under that name
// (never replacing one on the server) and removes it as the save option says. `recent`:
// the names the caller's run of photos has used. Any thread but the UI thread.
void CameraApp::store_photo(const Frame& frame, const std::string& folder, const std::string& stem,
                            timelapse::RecentNames& recent) {
    TimelapseRoom& room = *timelapse_;
    std::string option;
    {
        std::lock_guard lock(room.values_mutex);
        option = room.schedule.save_option;
    }
    // In "ftp" a sent photo is gone from the folder but not from the server: its name stays taken.
    const std::optional<std::string> path =
        timelapse::write_new_photo(frame, folder, stem, [&](const std::string& name) { return recent.contains(name); });
    const bool to_ftp = option == "ftp" || option == "disk_ftp";
    if (!path) {
        // A photo that cannot be written is simply absent; only an upload misses it.
        if (to_ftp) {
            std::printf("Błąd przesyłania na FTP: nie można zapisać zdjęcia %s\n",
                        (folder + "/" + timelapse::numbered_photo_name(stem, 0)).c_str());
            std::fflush(stdout);
        }
        return;
    }
    recent.add(stem, timelapse::base_name(*path));
    if (!to_ftp) return;
    std::string stored_name;
    const bool stored = upload_ftp(*path, &stored_name);
    if (stored) recent.add(stem, stored_name);
    // Throws when the removal fails, which ends the loop with its report.
    if (option == "ftp" && stored) std::filesystem::remove(*path);
}

void TimelapseRoom::end_timelapse() {
    TimelapseRoom& room = *this;
    room.closing = true;
    for (TimelapseRoom::Loop& loop : room.loops) loop.control->stop();
    for (TimelapseRoom::Loop& loop : room.loops)
        if (loop.thread.joinable()) loop.thread.join();
    room.loops.clear();
    // The cancel flag ends a check under way within a tenth of a second.
    if (room.ftp_test_thread.joinable()) room.ftp_test_thread.join();
}

bool CameraApp::timelapse_running() const { return timelapse_->timelapse_running; }

void CameraApp::set_timelapse_clock(std::function<timelapse::LocalTime()> clock) {
    timelapse_->clock = std::move(clock);
}

// Capture loops whose threads have not ended yet.
int CameraApp::capture_loops_alive() const {
    int alive = 0;
    for (const TimelapseRoom::Loop& loop : timelapse_->loops) alive += loop.control->finished() ? 0 : 1;
    return alive;
}

}  // namespace kavrel

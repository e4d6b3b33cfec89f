// CameraApp's tour controls on the UI thread: adding entries, Start, Stop, Resume, the
// stopwatch and the counter display.
#include "app/camera_app.h"

#include <QComboBox>
#include <QDateTime>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <climits>

namespace kavrel {

double CameraApp::tour_now() const {
    // Readings are just subtracted from one another, so the clock's zero point does not matter,
    // but it must not be swapped while a tour is being timed.
    if (tour_clock_) return tour_clock_();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CameraApp::set_tour_clock(std::function<double()> clock) { tour_clock_ = std::move(clock); }

void CameraApp::add_to_rotation() {
    const std::string shown = preset_dropdown_->currentText().toStdString();
    const PresetRecord* found = find_selected(presets_, shown);
    if (!found) return;
    // Copied before the dialog opens, because the dialog runs its own event loop and the pointer
    // might not outlast it.
    const PresetRecord record = *found;
    bool given = false;
    // No bounds: the tour makes a negative or huge dwell harmless.
    const int delay = QInputDialog::getInt(master_, "Czas postoju", "Podaj czas postoju (w sekundach):", 0,
                                           INT_MIN, INT_MAX, 1, &given);
    // Cancelling is told by the flag, since 0 is a valid dwell.
    if (!given) {
        QMessageBox::critical(master_, text("Error"), text("Czas postoju nie został podany."));
        return;
    }
    rotation_presets_.append({record, delay});
    QMessageBox::information(master_, "Sukces",
                             QString("Preset %1 dodany do obrotu z opóźnieniem %2 sekund.")
                                 .arg(QString::fromStdString(shown))
                                 .arg(delay));
}

void CameraApp::start_rotation() {
    if (rotation_presets_.size() == 0) {
        QMessageBox::critical(master_, text("Error"), text("Nie dodano żadnych presetów do obrotu."));
        return;
    }
    // Must be set before the thread is claimed and before update_stopwatch, which returns at once
    // while it is clear.
    is_rotating_ = true;
    stop_rotation_button_->setEnabled(true);
    start_rotation_button_->setEnabled(false);
    rotation_start_time_ = tour_now();
    update_stopwatch();
    // The counter is the tour thread's; it is reset only while no tour thread exists.
    if (!rotation_presets_.thread_alive()) rotation_counter_ = 0;
    update_rotation_counter();
    // The folder is read from the text field here on the UI thread, before the tour thread can
    // need its copy.
    refresh_tour_photo_folder();
    // Lets the missing-folder message appear once more for this run.
    tour_folder_told_ = false;
    start_tour_thread_if_none();
    rotation_start_time_display_->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
}

void CameraApp::stop_rotation() {
    // A second Stop would otherwise measure the elapsed time anew and include the pause.
    if (!is_rotating_) return;
    // Just lowers the flag and does not wait: the tour thread finishes its current step and ends
    // by itself, so the window stays responsive.
    is_rotating_ = false;
    stop_rotation_button_->setEnabled(false);
    resume_rotation_button_->setEnabled(true);
    rotation_stopped_time_ = tour_now();
    elapsed_time_before_stop_ = *rotation_stopped_time_ - rotation_start_time_.value_or(*rotation_stopped_time_);
}

void CameraApp::resume_rotation() {
    if (is_rotating_) return;
    is_rotating_ = true;
    stop_rotation_button_->setEnabled(true);
    resume_rotation_button_->setEnabled(false);
    start_rotation_button_->setEnabled(false);
    // Moves the start forward by the length of the pause. Started at 100 and stopped at 130, the
    // tour has 30 s behind it; resumed at 200, its start becomes 170 and the stopwatch goes on
    // from 30.
    rotation_start_time_ = tour_now() - elapsed_time_before_stop_.value_or(0.0);
    refresh_tour_photo_folder();
    tour_folder_told_ = false;
    start_tour_thread_if_none();
    update_stopwatch();
}

void CameraApp::update_stopwatch() {
    if (!is_rotating_ || !rotation_start_time_) return;
    stopwatch_display_->setText(QString::fromStdString(format_stopwatch(tour_now() - *rotation_start_time_)));
    // Each update arms the next one. After a Stop the next timeout returns above without arming,
    // which is why Resume calls this method again. Starting a timer already pending restarts it,
    // so extra calls do not add a second chain.
    stopwatch_timer_->start(1000);
}

void CameraApp::update_rotation_counter() {
    // A count posted by the tour thread may arrive after Stop; the display then stays as it was.
    if (!is_rotating_) return;
    rotation_counter_display_->setText(QString::number(rotation_counter_.load()));
}

}  // namespace kavrel

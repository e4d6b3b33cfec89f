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

#include "presets/presets_room.h"
#include "presets/tour_room.h"

namespace kavrel {

// The clock set through set_tour_clock wins; otherwise the steady clock is read, so a change of
// the system time cannot make the stopwatch jump.
double TourRoom::tour_now() const {
    if (tour_clock) return tour_clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool CameraApp::is_rotating() const { return tour_->is_rotating; }
int CameraApp::rotation_counter() const { return tour_->rotation_counter; }
std::size_t CameraApp::rotation_entries() const { return tour_->rotation_presets.size(); }
bool CameraApp::tour_thread_alive() const { return tour_->rotation_presets.thread_alive(); }

void CameraApp::set_tour_clock(std::function<double()> clock) { tour_->tour_clock = std::move(clock); }

void CameraApp::add_to_rotation() {
    const std::string shown = presets_->preset_dropdown->currentText().toStdString();
    const PresetRecord* found = find_selected(presets_->presets, shown);
    if (!found) return;
    // Copied before the dialog opens: its nested event loop goes on handling events, so the
    // pointer into the preset list should not be relied on afterwards.
    const PresetRecord record = *found;
    bool given = false;
    // No bounds: the tour makes a negative or huge dwell harmless.
    const int delay = QInputDialog::getInt(master_, "Czas postoju", "Podaj czas postoju (w sekundach):", 0,
                                           INT_MIN, INT_MAX, 1, &given);
    // The flag tells a cancelled dialog from an accepted 0, which is also the value offered at
    // first.
    if (!given) {
        QMessageBox::critical(master_, text("Error"), text("Czas postoju nie został podany."));
        return;
    }
    tour_->rotation_presets.append({record, delay});
    QMessageBox::information(master_, "Sukces",
                             QString("Preset %1 dodany do obrotu z opóźnieniem %2 sekund.")
                                 .arg(QString::fromStdString(shown))
                                 .arg(delay));
}

void CameraApp::start_rotation() {
    TourRoom& room = *tour_;
    if (room.rotation_presets.size() == 0) {
        QMessageBox::critical(master_, text("Error"), text("Nie dodano żadnych presetów do obrotu."));
        return;
    }
    // Set before the calls below: update_stopwatch and update_rotation_counter return at once
    // while the flag is false.
    room.is_rotating = true;
    room.stop_rotation_button->setEnabled(true);
    room.start_rotation_button->setEnabled(false);
    room.rotation_start_time = room.tour_now();
    update_stopwatch();
    // The counter is the tour thread's; it is reset only while no tour thread exists.
    if (!room.rotation_presets.thread_alive()) room.rotation_counter = 0;
    update_rotation_counter();
    // The folder is copied before the thread starts, so the first visit already reads the present
    // text.
    refresh_tour_photo_folder();
    room.tour_folder_told = false;
    start_tour_thread_if_none();
    room.rotation_start_time_display->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
}

void CameraApp::stop_rotation() {
    TourRoom& room = *tour_;
    if (!room.is_rotating) return;
    // Only the flag is cleared; the thread is not joined here, so it may still be finishing a
    // visit when this returns.
    room.is_rotating = false;
    room.stop_rotation_button->setEnabled(false);
    room.resume_rotation_button->setEnabled(true);
    room.rotation_stopped_time = room.tour_now();
    // Without a start time the difference is taken from the stop time itself and gives 0.
    room.elapsed_time_before_stop =
        *room.rotation_stopped_time - room.rotation_start_time.value_or(*room.rotation_stopped_time);
}

void CameraApp::resume_rotation() {
    TourRoom& room = *tour_;
    if (room.is_rotating) return;
    room.is_rotating = true;
    room.stop_rotation_button->setEnabled(true);
    room.resume_rotation_button->setEnabled(false);
    room.start_rotation_button->setEnabled(false);
    // Moves the start back by the time already run, so the pause is not counted: stopped after 90
    // s and resumed at clock 500, the start becomes 410 and the display goes on from 90 s. The
    // counter is not reset here either.
    room.rotation_start_time = room.tour_now() - room.elapsed_time_before_stop.value_or(0.0);
    refresh_tour_photo_folder();
    room.tour_folder_told = false;
    start_tour_thread_if_none();
    update_stopwatch();
}

// Shows the time and arms the one-shot timer, whose timeout calls this again; once the flag is
// false the chain ends by itself. Each tick is worked out from the start time, so late ticks add
// no drift, and starting a timer that is already pending restarts it, so there is never a second
// chain.
void CameraApp::update_stopwatch() {
    TourRoom& room = *tour_;
    if (!room.is_rotating || !room.rotation_start_time) return;
    const double elapsed = room.tour_now() - *room.rotation_start_time;
    room.stopwatch_display->setText(QString::fromStdString(format_stopwatch(elapsed)));
    room.stopwatch_timer->start(1000);
}

// Also posted by the tour thread after each raise; a post that arrives after Stop leaves the
// displayed number alone.
void CameraApp::update_rotation_counter() {
    if (!tour_->is_rotating) return;
    tour_->rotation_counter_display->setText(QString::number(tour_->rotation_counter.load()));
}

}  // namespace kavrel

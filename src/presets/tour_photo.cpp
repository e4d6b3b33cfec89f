// Tour photos: the check box on the presets page, and on the tour thread the wait for the
// picture to settle after each GotoPreset and the photo named after the preset, stored the
// way the timelapse stores its photos (never replacing a file; disk, FTP or both).
#include "app/camera_app.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdio>

#include "app/ui_thread.h"
#include "common/console_text.h"
#include "video/frame.h"
#include "video/frame_tap.h"
#include "presets/settle_detector.h"
#include "presets/tour_room.h"
#include "timelapse/photo_file.h"
#include "timelapse/timelapse_room.h"
#include "timelapse/timelapse_rules.h"

namespace kavrel {
namespace {

using namespace std::chrono_literals;

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The feature's own two texts, in the language chosen (the window's text table keeps its fixed rows).
QString photo_text(const std::string& language, bool box) {
    const bool english = language == "English";
    if (box)
        return english ? QString("No save folder chosen: the tour goes on without photos.")
                       : QString::fromUtf8("Nie wybrano ścieżki zapisu: obrót idzie dalej bez zdjęć.");
    return english ? QString("Photo at each preset") : QString::fromUtf8("Zdjęcie na każdym presecie");
}

// How long a take waits for a frame: Stop and closing are noticed within it.
constexpr std::chrono::milliseconds kFrameWait = 50ms;

}  // namespace

FrameTap& CameraApp::tour_frames() { return *tour_->tour_frames; }

void CameraApp::create_tour_photo_check() {
    tour_->tour_frames = std::make_shared<FrameTap>();
    tour_->tour_photo_check = new QCheckBox(photo_text(language_, false), master_);
    tour_->tour_photo_check->setObjectName("tour_photo_check");
    tour_->tour_photo_check->setChecked(false);
    connect(tour_->tour_photo_check, &QCheckBox::toggled, this, [this](bool on) { tour_->tour_photos = on; });
    place(tour_->tour_photo_check);
}

void TourRoom::relabel_tour_photo_check(const std::string& language) {
    if (tour_photo_check) tour_photo_check->setText(photo_text(language, false));
}

// Copies the folder entry's text for the tour thread; follows its edits from then on.
void CameraApp::refresh_tour_photo_folder() {
    if (!save_path_entry_) return;
    connect(save_path_entry_, &QLineEdit::textChanged, this, &CameraApp::refresh_tour_photo_folder,
            Qt::UniqueConnection);
    std::lock_guard lock(tour_->tour_photo_mutex);
    tour_->tour_photo_folder = save_path_entry_->text().toStdString();
}

// One visit on the tour thread: with photos on (and a folder), waits until the picture has
// settled after the GotoPreset, then stores a photo named after the preset. Returns the part
// of the dwell it used since the arrival.
std::chrono::milliseconds CameraApp::visit_with_photo(const PresetRecord& record,
                                                      const onvif::TransportOptions& options,
                                                      timelapse::RecentNames& recent) {
    std::string folder;
    {
        std::lock_guard lock(tour_->tour_photo_mutex);
        folder = tour_->tour_photo_folder;
    }
    const bool photos = tour_->tour_photos;
    if (photos && folder.empty() && !tour_->tour_folder_told.exchange(true)) {
        // Told once; the tour does not wait for the box.
        post_to_ui(this, [this] {
            if (tour_->rotation_presets.closed()) return;
            QMessageBox::information(master_, "Informacja", photo_text(language_, true));
        });
    }
    if (!photos || folder.empty()) {
        goto_preset_specific(record, options);
        return 0ms;
    }

    // The frame before the move is the first one compared.
    tour_->tour_frames->open();
    const double sent = steady_seconds();
    if (!goto_preset_specific(record, options)) {
        tour_->tour_frames->close();
        return 0ms;
    }
    SettleDetector detector(sent);
    std::optional<Frame> last;
    while (detector.state() == SettleDetector::State::waiting) {
        if (!tour_->is_rotating || tour_->rotation_presets.closed()) {
            // Stopped or closing: no photo of this visit.
            tour_->tour_frames->close();
            return 0ms;
        }
        std::optional<Frame> frame = tour_->tour_frames->take_within(kFrameWait);
        const Thumbnail thumbnail = frame ? frame_thumbnail(*frame) : Thumbnail{};
        if (thumbnail.empty()) {
            detector.check(steady_seconds());
            continue;
        }
        detector.feed(thumbnail, steady_seconds());
        last = std::move(frame);
    }
    tour_->tour_frames->close();
    const auto arrived = std::chrono::steady_clock::now();
    const std::string name = record.name.value_or("");
    // The camera's name, never its control bytes.
    const std::string shown = console_text(name);
    if (detector.state() == SettleDetector::State::settled)
        std::printf("Preset %s: obraz ustalony po %.2f s\n", shown.c_str(), detector.settle_time());
    else
        std::printf("Preset %s: obraz nie ustalił się w ciągu %.0f s, zdjęcie mimo to\n", shown.c_str(),
                    SettleRules{}.give_up);
    std::fflush(stdout);
    if (!last) {
        std::printf("Preset %s: brak obrazu z kamery, bez zdjęcia\n", shown.c_str());
        std::fflush(stdout);
        return 0ms;
    }
    if (!tour_->is_rotating || tour_->rotation_presets.closed()) return 0ms;
    const std::string stem = safe_file_stem(name) + "_" + timelapse::photo_stem(timelapse_->clock());
    store_photo(*last, folder, stem, recent);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - arrived);
}

}  // namespace kavrel

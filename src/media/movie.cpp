// The timelapse movie: the button, progress label and bar inside the timelapse frame, the
// folder and frame-rate dialogs, the run's progress and the question to play the movie.
#include "app/camera_app.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "app/action_guard.h"
#include "media/media_room.h"

namespace kavrel {

// Must run before play_movie can be used, since open_movie is empty until it is set here.
void CameraApp::create_movie_widgets() {
    MediaRoom& room = *media_;
    room.create_movie_button = new QPushButton(QString::fromUtf8("Zrób Film"), timelapse_frame_);
    room.create_movie_button->setObjectName("create_movie_button");
    room.create_movie_button->setEnabled(false);  // until a timelapse has been stopped
    room.progress_label = new QLabel(QString::fromUtf8("Postęp: 0%"), timelapse_frame_);
    room.progress_label->setObjectName("progress_label");
    room.progress_bar = new QProgressBar(timelapse_frame_);
    room.progress_bar->setObjectName("progress_bar");
    room.progress_bar->setRange(0, 100);
    room.progress_bar->setValue(0);
    room.progress_bar->setTextVisible(false);
    room.progress_bar->setFixedWidth(200);
    // The casts give the braced list a single element type, which a range-for over mixed widget
    // pointers needs.
    for (QWidget* widget : {static_cast<QWidget*>(room.create_movie_button), static_cast<QWidget*>(room.progress_label),
                            static_cast<QWidget*>(room.progress_bar)})
        place(widget);
    connect(room.create_movie_button, &QPushButton::clicked, this,
            [this] { run_guarded("create_movie", [this] { create_movie(); }); });
    // fromLocalFile keeps characters such as # and % as part of the file name instead of reading
    // them as URL syntax.
    room.open_movie = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

// Folder and frame-rate dialogs, then a movie run.
void CameraApp::create_movie() {
    const QString folder =
        QFileDialog::getExistingDirectory(master_, QString(), timelapse_save_path_.value_or(QString()));
    // A cancelled folder dialog returns an empty string.
    if (folder.isEmpty()) return;
    bool ok = false;
    // The spin box keeps the value within 1 to 60.
    const int fps = QInputDialog::getInt(master_, "FPS", QString::fromUtf8("Podaj liczbę klatek na sekundę:"), 25, 1,
                                         60, 1, &ok);
    if (!ok) return;
    make_movie_thread(folder, fps);
}

void CameraApp::make_movie_thread(const QString& folder, int fps) {
    MediaRoom& room = *media_;
    auto* run = new media::MovieRun(folder, fps, this);
    // The message box blocks inside the signal, so the run calls end() and stops counting as under
    // way only once the box is closed.
    connect(run, &media::MovieRun::no_photos, this, [this] {
        QMessageBox::critical(master_, QString::fromUtf8("Błąd"), QString::fromUtf8("Brak zdjęć do stworzenia filmu."));
    });
    connect(run, &media::MovieRun::progress, this, &CameraApp::update_progress);
    connect(run, &media::MovieRun::movie_ready, this, [this](const QString& movie_path) {
        // movie_ready is emitted before the run calls end(). Asking from the event loop lets the
        // run end and release its folder first, instead of holding both until the user answers.
        QTimer::singleShot(0, this, [this, movie_path] { ask_to_play_movie(movie_path); });
    });
    connect(run, &media::MovieRun::ended, this, [this, run] {
        // Drops this run's entry along with any whose run has already been deleted.
        std::erase_if(media_->movie_runs, [run](const QPointer<media::MovieRun>& p) { return !p || p == run; });
        // ended comes from inside the run's own end(), so deleting it directly would destroy an
        // object whose method is still executing.
        run->deleteLater();
    });
    room.movie_runs.push_back(run);
    run->start();
}

// A run of 600 photos at 25 fps lasts 24 s, so a report of 12 s arrives here as 50.
void CameraApp::update_progress(int percent) {
    MediaRoom& room = *media_;
    room.progress_label->setText(QString::fromUtf8("Postęp tworzenia filmu: %1%").arg(percent));
    room.progress_bar->setValue(percent);
}

void CameraApp::ask_to_play_movie(const QString& movie_path) {
    const auto answer = QMessageBox::question(master_, "Odtwarzanie", QString::fromUtf8("Czy chcesz odtworzyć film?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) play_movie(movie_path);
}

void CameraApp::play_movie(const QString& movie_path) { media_->open_movie(movie_path); }

// Call after create_movie_widgets, which would otherwise overwrite the opener given here.
void CameraApp::set_movie_opener(std::function<void(const QString&)> opener) { media_->open_movie = std::move(opener); }

int CameraApp::movie_runs_under_way() const {
    int n = 0;
    // Each term adds 0 or 1: with one deleted, one ended and one encoding run the result is 1.
    for (const QPointer<media::MovieRun>& run : media_->movie_runs) n += run && !run->has_ended();
    return n;
}

}  // namespace kavrel

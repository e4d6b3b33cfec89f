// The live recording: its caption and frame inside the timelapse frame, Start and Stop, and
// what becomes of a recording and the movie runs when the window closes.
#include "app/camera_app.h"

#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/action_guard.h"
#include "camera/live_view_room.h"
#include "video/video_stream.h"
#include "media/media_room.h"

namespace kavrel {

void CameraApp::create_recording_widgets() {
    MediaRoom& room = *media_;
    room.filmy_label = new QLabel(QString::fromUtf8("Utwórz film"), timelapse_frame_);
    room.filmy_label->setObjectName("filmy_label");
    room.filmy_label->setStyleSheet("background: #4CAF50; color: black;");
    room.filmy_label->setFont(QFont("Helvetica", 9, QFont::Bold));
    room.filmy_label->setAlignment(Qt::AlignCenter);

    room.filmy_frame = new QFrame(timelapse_frame_);
    room.filmy_frame->setObjectName("filmy_frame");
    room.filmy_frame->setFrameShape(QFrame::Box);
    room.filmy_frame->setLineWidth(1);
    room.filmy_frame->setStyleSheet("QFrame#filmy_frame { background: #F0F0F0; border: 1px solid black; }");
    auto* grid = new QGridLayout(room.filmy_frame);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(6);

    room.start_recording_button = new QPushButton("Nagrywaj", room.filmy_frame);
    room.start_recording_button->setObjectName("start_recording_button");
    room.stop_recording_button = new QPushButton("Zatrzymaj nagranie", room.filmy_frame);
    room.stop_recording_button->setObjectName("stop_recording_button");
    room.segment_duration_label = new QLabel(QString::fromUtf8("Długość pliku (w sek.):"), room.filmy_frame);
    room.segment_duration_label->setObjectName("segment_duration_label");
    // Bound to segment_duration_var: the entry shows it and every edit writes it.
    room.segment_duration_entry = new QLineEdit(media_->segment_duration_var, room.filmy_frame);
    room.segment_duration_entry->setObjectName("segment_duration_entry");
    connect(room.segment_duration_entry, &QLineEdit::textChanged, this,
            [this](const QString& text) { media_->segment_duration_var = text; });

    for (QWidget* widget : {static_cast<QWidget*>(room.start_recording_button),
                            static_cast<QWidget*>(room.stop_recording_button),
                            static_cast<QWidget*>(room.segment_duration_label),
                            static_cast<QWidget*>(room.segment_duration_entry), static_cast<QWidget*>(room.filmy_label),
                            static_cast<QWidget*>(room.filmy_frame)})
        place(widget);

    room.recorder = new media::Recorder(this);
    connect(room.start_recording_button, &QPushButton::clicked, this,
            [this] { run_guarded("start_recording", [this] { start_recording(); }); });
    connect(room.stop_recording_button, &QPushButton::clicked, this,
            [this] { run_guarded("stop_recording", [this] { stop_recording(); }); });
}

void CameraApp::start_recording() {
    // The timelapse's own checks, although only the folder is used.
    if (!validate_inputs()) return;
    const std::string folder = QFile::encodeName(save_path_entry_->text()).toStdString();
    const std::string segment_time = media_->segment_duration_var.toStdString();
    // No stream, no address: nothing starts and nothing is shown.
    if (!live_->video_stream) return;
    media_->recorder->start_recording(live_->video_stream->rtsp_url(), segment_time, folder);
}

void CameraApp::stop_recording() {
    // The segments are looked for in the folder named now, not at the start.
    media_->recorder->stop_recording(QFile::encodeName(save_path_entry_->text()).toStdString());
}

media::Recorder& CameraApp::recorder() { return *media_->recorder; }

// Closing the window: a recording is stopped and its last segment converted, movie runs
// are ended; every wait bounded.
void CameraApp::end_media() {
    if (!media_) return;
    // A copy: each run leaves the list as it ends.
    const std::vector<QPointer<media::MovieRun>> runs = media_->movie_runs;
    for (const QPointer<media::MovieRun>& run : runs)
        if (run) run->abandon(std::chrono::seconds(5));
    if (media_->recorder && save_path_entry_)
        media_->recorder->finish_for_exit(QFile::encodeName(save_path_entry_->text()).toStdString());
}

}  // namespace kavrel

// The movie and recording widgets and state beside CameraApp: the runs of ffmpeg under way
// and how a finished movie is opened.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include "media/movie_run.h"
#include "media/recorder.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kavrel {

struct MediaRoom {
    // Movie (inside timelapse_frame).
    QPushButton* create_movie_button = nullptr;
    QLabel* progress_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    // Recording (filmy_frame inside timelapse_frame).
    QLabel* filmy_label = nullptr;
    QFrame* filmy_frame = nullptr;
    QPushButton* start_recording_button = nullptr;
    QPushButton* stop_recording_button = nullptr;
    QLabel* segment_duration_label = nullptr;
    QLineEdit* segment_duration_entry = nullptr;
    QString segment_duration_var;  // the entry's text, in seconds

    // Every movie run under way has its own ffmpeg; all report into the same display.
    std::vector<QPointer<media::MovieRun>> movie_runs;
    // Holds record_process; a child of CameraApp.
    media::Recorder* recorder = nullptr;
    // Opens the finished movie with the system's default application (tests put in their own).
    std::function<void(const QString&)> open_movie;
};

}  // namespace kavrel

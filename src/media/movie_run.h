// One movie run: the photos of a folder counted and listed on a preparing thread, then
// ffmpeg encoding them under a QProcess whose output is read through signals, so the
// thread that owns the run (the UI thread) is never held. Failures of the file steps and
// of ffmpeg are reported on the console; so is a folder where another run is still making
// its movie (MovieFolders), which this run then leaves untouched.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "media/line_splitter.h"

namespace kavrel::media {

class MovieRun : public QObject {
    Q_OBJECT

public:
    // The names the run writes into the photo folder.
    static constexpr const char* kListName = "list.txt";
    static constexpr const char* kMovieName = "timelapse.mp4";

    MovieRun(QString folder, int fps, QObject* parent = nullptr);
    // Ends a run still under way as abandon() does.
    ~MovieRun() override;

    // Starts the preparing thread; everything after it follows by itself.
    void start();
    // For closing the program: a run still preparing never starts ffmpeg; a running ffmpeg is
    // asked to stop (killed after `grace`) and its unfinished movie removed. Returns at once if
    // the run has ended.
    void abandon(std::chrono::milliseconds grace);
    bool has_ended() const { return ended_; }

    QString movie_path() const;
    int photo_count() const { return photo_count_; }

signals:
    // No photo in the folder: nothing was written.
    void no_photos();
    void progress(int percent);
    // ffmpeg ended with status 0 and its last report covers every listed photo.
    void movie_ready(const QString& movie_path);
    // Once, whatever the outcome.
    void ended();

private:
    void prepare();  // on the preparing thread
    void on_prepared(int photo_count, const std::string& failure);
    void start_ffmpeg();
    void read_output();
    void read_line(const std::string& line);
    void on_finished(int exit_code, QProcess::ExitStatus status);
    void on_error(QProcess::ProcessError error);
    void end();

    const QString folder_;
    const int fps_;
    std::string folder_bytes_;
    std::string list_path_;
    std::string movie_path_;
    int photo_count_ = 0;  // the photos listed
    // What ffmpeg's latest progress report says it has read of them.
    std::uint64_t last_pictures_read_ = 0;
    std::thread preparing_;
    std::atomic<bool> abandoned_{false};
    QProcess* ffmpeg_ = nullptr;
    LineSplitter splitter_;
    bool ended_ = false;
};

}  // namespace kavrel::media

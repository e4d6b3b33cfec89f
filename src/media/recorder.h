// The live recording: ffmpeg copying the camera's stream into segments, its error output
// drained line by line to the console (password masked), and the stop that ends it and turns
// the newest segment into an MP4. The camera's address reaches ffmpeg through its standard
// input, never its arguments (which every local user can read). Everything runs on the owner's thread through QProcess
// signals; the only waits are bounded ones at closing.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/line_splitter.h"
#include "media/segments.h"

class QTimer;

namespace kavrel::media {

// The segment files in `folder` (not its subfolders), each with its modification time.
std::vector<SegmentFile> list_segments(const std::string& folder);

class Recorder : public QObject {
    Q_OBJECT

public:
    // How long a stop waits for ffmpeg to finish its segment before killing it.
    static constexpr std::chrono::milliseconds kStopGrace{5000};

    explicit Recorder(QObject* parent = nullptr);
    // Kills what still runs (finish_for_exit() is the orderly way).
    ~Recorder() override;

    // Starts ffmpeg recording `rtsp_url` into segments of `segment_time` seconds (passed as
    // typed) in `folder`. Prints "Rozpoczęto nagrywanie", or the failure; does nothing (with a
    // console line) while a recording runs or is being stopped.
    void start_recording(const std::string& rtsp_url, const std::string& segment_time, const std::string& folder);
    // Ends the running recording and converts the newest segment found in `folder` then; or
    // prints that no recording is active.
    void stop_recording(const std::string& folder);
    // Closing the program: a running recording is stopped and converted as by stop_recording,
    // a conversion under way is waited for, each wait bounded.
    void finish_for_exit(const std::string& folder);

    // record_process runs (not yet asked to stop).
    bool recording() const;
    // A stop has been asked for and its conversion has not finished yet.
    bool stopping() const { return stopping_; }
    // The ffmpeg processes of the recordings started so far (tests look at the last).
    QProcess* record_process() const { return record_process_; }

signals:
    // A stop has ended: the process is gone and the conversion has succeeded or failed.
    void stop_finished();

private:
    void monitor_ffmpeg_output(QProcess* process);
    void print_error_lines(const QByteArray& chunk, bool at_end);
    void after_process_ended(const std::string& folder);
    void convert_last_segment_to_mp4(const std::string& folder);
    void conversion_ended(int exit_code, QProcess::ExitStatus status);
    void stop_failed(const std::string& error);
    void end_stop();

    // Longest wait for a conversion at closing; a larger segment is left as it is.
    static constexpr std::chrono::milliseconds kConversionLimitAtExit{60000};

    QProcess* record_process_ = nullptr;
    std::string rtsp_url_;  // of record_process_, for masking its output
    LineSplitter error_lines_;
    bool stopping_ = false;
    bool awaiting_end_ = false;  // the stop waits for record_process_ to end
    std::string stop_folder_;
    QTimer* grace_timer_ = nullptr;
    QProcess* conversion_ = nullptr;
    std::string segment_;
    std::string converted_;
};

}  // namespace kavrel::media

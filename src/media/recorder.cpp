#include "media/recorder.h"

#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "camera/rtsp_address.h"
#include "media/concat_list.h"
#include "media/console.h"
#include "media/console_mask.h"
#include "media/ffmpeg_commands.h"

namespace kavrel::media {
namespace {

namespace fs = std::filesystem;

QStringList arguments_of(const Command& command) {
    QStringList args;
    for (std::size_t i = 1; i < command.size(); ++i) args << QFile::decodeName(QByteArray::fromStdString(command[i]));
    return args;
}

std::string trimmed(const std::string& text) {
    constexpr const char* kBlank = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Waits up to `limit` for `process` to end; true when it has ended or is gone (handlers run
// by the wait may have deleted it).
bool wait_to_end(const QPointer<QProcess>& process, std::chrono::milliseconds limit) {
    if (!process || process->state() == QProcess::NotRunning) return true;
    const bool ended = process->waitForFinished(static_cast<int>(limit.count()));
    return ended || !process || process->state() == QProcess::NotRunning;
}

std::int64_t written_time_ns(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::vector<SegmentFile> list_segments(const std::string& folder) {
    std::vector<SegmentFile> segments;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(folder))) {
        const std::string name = entry.path().filename().native();
        if (!is_segment_name(name)) continue;
        const std::string path = join_path(folder, name);
        const std::int64_t written = written_time_ns(path);
        if (written >= 0) segments.push_back({path, written});  // gone since the listing: not a candidate
    }
    return segments;
}

Recorder::Recorder(QObject* parent) : QObject(parent) {
    grace_timer_ = new QTimer(this);
    grace_timer_->setSingleShot(true);
    connect(grace_timer_, &QTimer::timeout, this, [this] {
        if (awaiting_end_ && record_process_) record_process_->kill();
    });
}

Recorder::~Recorder() {
    for (QProcess* process : {record_process_, conversion_}) {
        if (!process || process->state() == QProcess::NotRunning) continue;
        process->disconnect(this);
        process->kill();
        process->waitForFinished(2000);
    }
}

bool Recorder::recording() const { return record_process_ && record_process_->state() != QProcess::NotRunning; }

void Recorder::start_recording(const std::string& rtsp_url, const std::string& segment_time,
                               const std::string& folder) {
    if (stopping_) {
        console_line("Poprzednie nagranie jest jeszcze kończone; nowe nie zostało uruchomione.");
        return;
    }
    if (recording()) {
        console_line("Nagrywanie już trwa.");
        return;
    }
    const Command command = recording_command(segment_time, segment_pattern_path(folder));
    auto* process = new QProcess(this);
    process->setProgram(kFfmpeg);
    process->setArguments(arguments_of(command));
    // Nothing is wanted from standard output, but the pipe is emptied so it can never fill.
    connect(process, &QProcess::readyReadStandardOutput, process, [process] { process->readAllStandardOutput(); });
    process->start();
    if (!process->waitForStarted(5000)) {
        console_line("Błąd podczas uruchamiania nagrywania: " +
                     mask_secret(process->errorString().toStdString(), rtsp_url));
        delete process;
        return;
    }
    // The address (password included) reaches ffmpeg through the pipe, never its arguments;
    // the end of the pipe ends the script. Its host goes without leading zeros, which ffmpeg's
    // resolver would read as octal.
    const std::string script = recording_input_script(with_canonical_host(rtsp_url));
    process->write(script.data(), static_cast<qint64>(script.size()));
    process->closeWriteChannel();
    if (record_process_) record_process_->deleteLater();  // has ended
    record_process_ = process;
    rtsp_url_ = rtsp_url;
    monitor_ffmpeg_output(process);
    console_line("Rozpoczęto nagrywanie");
}

void Recorder::monitor_ffmpeg_output(QProcess* process) {
    error_lines_ = LineSplitter();
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { print_error_lines(process->readAllStandardError(), false); });
    connect(process, &QProcess::finished, this, [this, process] {
        process->readAllStandardOutput();
        print_error_lines(process->readAllStandardError(), true);
        if (awaiting_end_) after_process_ended(stop_folder_);
    });
}

void Recorder::print_error_lines(const QByteArray& chunk, bool at_end) {
    std::vector<std::string> lines = error_lines_.push(std::string_view(chunk.constData(), chunk.size()));
    if (at_end) lines.push_back(error_lines_.finish());
    for (const std::string& raw : lines) {
        // Bytes that are not UTF-8 become U+FFFD instead of ending the reading.
        const std::string line = trimmed(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toStdString());
        if (!line.empty()) console_line("FFmpeg Error: " + mask_secret(line, rtsp_url_));
    }
}

void Recorder::stop_recording(const std::string& folder) {
    if (stopping_ || !recording()) {
        console_line("Proces nagrywania nie jest aktywny lub już został zatrzymany.");
        return;
    }
    console_line("Próba zatrzymania nagrywania...");
    stopping_ = true;
    stop_folder_ = folder;
    // ffmpeg ends its segment properly on SIGTERM; converting before it has done so would copy
    // a file still being written, so the conversion waits for the end (killed after the grace).
    record_process_->terminate();
    console_line("Nagrywanie zatrzymane pomyślnie.");
    awaiting_end_ = true;
    grace_timer_->start(kStopGrace);
}

void Recorder::after_process_ended(const std::string& folder) {
    awaiting_end_ = false;
    grace_timer_->stop();
    convert_last_segment_to_mp4(folder);
}

void Recorder::convert_last_segment_to_mp4(const std::string& folder) {
    std::optional<std::string> newest;
    try {
        newest = newest_segment(list_segments(folder));
    } catch (const std::exception& e) {
        stop_failed(e.what());
        return;
    }
    if (!newest) {
        stop_failed("w folderze " + folder + " nie ma pliku live_recording_*.mkv");
        return;
    }
    segment_ = *newest;
    converted_ = mp4_path_for(segment_);
    conversion_ = new QProcess(this);
    // Its messages go to the program's own console, as they come.
    conversion_->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(conversion_, &QProcess::finished, this, &Recorder::conversion_ended);
    connect(conversion_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            stop_failed("nie można uruchomić ffmpeg: " + conversion_->errorString().toStdString());
    });
    conversion_->start(kFfmpeg, arguments_of(conversion_command(segment_, converted_)));
}

void Recorder::conversion_ended(int exit_code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || exit_code != 0) {
        const std::string how = status == QProcess::NormalExit ? "zakończyło się kodem " + std::to_string(exit_code)
                                                                : std::string("zostało przerwane");
        console_line("Błąd podczas konwersji: polecenie '" +
                     command_line_text(conversion_command(segment_, converted_)) + "' " + how);
        end_stop();
        return;
    }
    console_line("Konwersja " + segment_ + " do " + converted_ + " zakończona sukcesem.");
    std::error_code error;
    if (!fs::remove(fs::path(segment_), error) || error) {
        stop_failed("nie można usunąć pliku " + segment_ + (error ? ": " + error.message() : std::string()));
        return;
    }
    end_stop();
}

void Recorder::stop_failed(const std::string& error) {
    console_line("Błąd podczas zatrzymywania nagrywania: " + mask_secret(error, rtsp_url_));
    if (record_process_ && record_process_->state() != QProcess::NotRunning) {
        awaiting_end_ = false;
        record_process_->kill();
    }
    console_line("Nagrywanie zakończone wymuszenie.");
    end_stop();
}

void Recorder::end_stop() {
    stopping_ = false;
    awaiting_end_ = false;
    grace_timer_->stop();
    if (conversion_) {
        conversion_->disconnect(this);
        conversion_->deleteLater();
        conversion_ = nullptr;
    }
    emit stop_finished();
}

void Recorder::finish_for_exit(const std::string& folder) {
    if (recording() && !stopping_) stop_recording(folder);
    // A wait runs this object's handlers of the process it waits on: the recording's end starts
    // the conversion, a conversion that cannot start ends the stop and lets go of conversion_.
    // So each wait holds a guarded pointer, and what follows a wait looks at the state anew.
    if (awaiting_end_ && record_process_) {
        const QPointer<QProcess> process = record_process_;
        if (!wait_to_end(process, kStopGrace) && process) {
            process->kill();
            wait_to_end(process, std::chrono::milliseconds(2000));
        }
    }
    const QPointer<QProcess> conversion = conversion_;
    if (!wait_to_end(conversion, kConversionLimitAtExit) && conversion && conversion == conversion_) {
        conversion->disconnect(this);
        conversion->kill();
        wait_to_end(conversion, std::chrono::milliseconds(2000));
        std::error_code ignored;
        fs::remove(fs::path(converted_), ignored);
        console_line("Konwersja " + segment_ + " przerwana przy zamykaniu programu; plik .mkv pozostaje.");
        end_stop();
    }
}

}  // namespace kavrel::media

#include "media/movie_run.h"

#include <QFile>
#include <QMetaObject>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "media/concat_list.h"
#include "media/console.h"
#include "media/ffmpeg_commands.h"
#include "media/movie_folders.h"
#include "media/progress.h"

namespace kavrel::media {
namespace {

namespace fs = std::filesystem;

const std::string kLeftOutLine = "Pominięto zdjęcie, którego nazwa zawiera znak końca wiersza: ";

std::vector<std::string> entry_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(folder)))
        names.push_back(entry.path().filename().native());
    return names;
}

QStringList arguments_of(const Command& command) {
    QStringList args;
    for (std::size_t i = 1; i < command.size(); ++i) args << QFile::decodeName(QByteArray::fromStdString(command[i]));
    return args;
}

}  // namespace

MovieRun::MovieRun(QString folder, int fps, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), fps_(fps) {
    folder_bytes_ = QFile::encodeName(folder_).toStdString();
    list_path_ = join_path(folder_bytes_, kListName);
    movie_path_ = join_path(folder_bytes_, kMovieName);
}

MovieRun::~MovieRun() { abandon(std::chrono::seconds(5)); }

QString MovieRun::movie_path() const { return QFile::decodeName(QByteArray::fromStdString(movie_path_)); }

void MovieRun::start() {
    preparing_ = std::thread([this] { prepare(); });
}

void MovieRun::prepare() {
    int count = 0;
    std::string failure;
    try {
        // A name holding CR or LF would break its line of the list and turn the rest of the
        // name into directives; such photos are left out and named on the console.
        const auto listable_paths = [this](std::vector<std::string>* left_out) {
            std::vector<std::string> paths;
            for (const std::string& name : movie_photo_names(entry_names(folder_bytes_))) {
                std::string path = join_path(folder_bytes_, name);
                if (fits_concat_list(path))
                    paths.push_back(std::move(path));
                else if (left_out)
                    left_out->push_back(name);
            }
            return paths;
        };
        std::vector<std::string> left_out;
        if (listable_paths(&left_out).empty()) {
            for (const std::string& name : left_out) console_line(kLeftOutLine + printable_name(name));
            QMetaObject::invokeMethod(this, [this] {
                if (abandoned_) return;
                emit no_photos();
                end();
            }, Qt::QueuedConnection);
            return;
        }
        // The list holds what a second reading of the folder finds.
        left_out.clear();
        const std::vector<std::string> paths = listable_paths(&left_out);
        for (const std::string& name : left_out) console_line(kLeftOutLine + printable_name(name));
        count = static_cast<int>(paths.size());
        if (abandoned_) return;
        // Held from before the list is written until the run ends: another run still making
        // its movie here would have its list rewritten and its movie removed under its ffmpeg.
        if (!MovieFolders::shared().hold(this, folder_bytes_))
            throw std::runtime_error("w folderze " + folder_bytes_ + " trwa już tworzenie filmu");
        {
            std::ofstream list(list_path_, std::ios::binary | std::ios::trunc);
            list << concat_list_text(paths);
            list.close();
            if (!list) throw std::runtime_error("nie można zapisać pliku " + list_path_);
        }
        if (fs::exists(fs::symlink_status(fs::path(movie_path_)))) fs::remove(fs::path(movie_path_));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    QMetaObject::invokeMethod(this, [this, count, failure] { on_prepared(count, failure); }, Qt::QueuedConnection);
}

void MovieRun::on_prepared(int photo_count, const std::string& failure) {
    if (abandoned_) return;
    if (!failure.empty()) {
        console_line("Błąd podczas przygotowania filmu: " + failure);
        end();
        return;
    }
    photo_count_ = photo_count;
    start_ffmpeg();
}

void MovieRun::start_ffmpeg() {
    ffmpeg_ = new QProcess(this);
    // Progress reports come on the error output; one pipe holds both, read as it fills.
    ffmpeg_->setProcessChannelMode(QProcess::MergedChannels);
    connect(ffmpeg_, &QProcess::readyReadStandardOutput, this, &MovieRun::read_output);
    connect(ffmpeg_, &QProcess::finished, this, &MovieRun::on_finished);
    connect(ffmpeg_, &QProcess::errorOccurred, this, &MovieRun::on_error);
    ffmpeg_->start(kFfmpeg, arguments_of(movie_command(list_path_, fps_, movie_path_)));
}

void MovieRun::read_output() {
    const QByteArray chunk = ffmpeg_->readAllStandardOutput();
    for (const std::string& line : splitter_.push(std::string_view(chunk.constData(), chunk.size()))) read_line(line);
}

void MovieRun::read_line(const std::string& line) {
    if (const std::optional<std::uint64_t> pictures = pictures_read(line)) last_pictures_read_ = *pictures;
    if (const std::optional<int> percent = progress_from_line(line, photo_count_, fps_)) emit progress(*percent);
}

void MovieRun::on_finished(int exit_code, QProcess::ExitStatus status) {
    read_output();
    read_line(splitter_.finish());
    const std::string command = command_line_text(movie_command(list_path_, fps_, movie_path_));
    if (status == QProcess::CrashExit)
        console_line("Błąd podczas tworzenia filmu: polecenie '" + command + "' zostało przerwane");
    else if (exit_code != 0)
        console_line("Błąd podczas tworzenia filmu: polecenie '" + command + "' zakończyło się kodem " +
                     std::to_string(exit_code));
    else if (last_pictures_read_ < static_cast<std::uint64_t>(photo_count_))
        // ffmpeg ends a list at an entry it cannot open and still exits with 0.
        console_line("Błąd podczas tworzenia filmu: polecenie '" + command + "' zakończyło się kodem 0, ale film ma " +
                     std::to_string(last_pictures_read_) + " z " + std::to_string(photo_count_) + " zdjęć");
    else
        emit movie_ready(movie_path());
    end();
}

void MovieRun::on_error(QProcess::ProcessError error) {
    // Other errors are followed by finished().
    if (error != QProcess::FailedToStart) return;
    console_line("Błąd podczas tworzenia filmu: nie można uruchomić ffmpeg: " + ffmpeg_->errorString().toStdString());
    end();
}

void MovieRun::abandon(std::chrono::milliseconds grace) {
    abandoned_ = true;
    if (preparing_.joinable()) preparing_.join();
    if (ended_) return;
    if (ffmpeg_ && ffmpeg_->state() != QProcess::NotRunning) {
        // Cut off first, so no handler of ours (which could end the run) runs inside the waits.
        ffmpeg_->disconnect(this);
        // ffmpeg stops at once on SIGTERM; the movie it leaves is only part of the photos.
        ffmpeg_->terminate();
        if (!ffmpeg_->waitForFinished(static_cast<int>(grace.count()))) {
            ffmpeg_->kill();
            ffmpeg_->waitForFinished(2000);
        }
        std::error_code ignored;
        fs::remove(fs::path(movie_path_), ignored);
        console_line("Tworzenie filmu przerwane przy zamykaniu programu; niedokończony plik " + movie_path_ +
                     " usunięty.");
    }
    end();
}

void MovieRun::end() {
    if (ended_) return;
    ended_ = true;
    MovieFolders::shared().release(this);
    emit ended();
}

}  // namespace kavrel::media

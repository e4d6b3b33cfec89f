// CameraApp's update check: the version question, the save dialog and download (with its
// progress dialog), unpacking into a folder of its own, the signed release statement and the
// installer's start. Runs on the UI thread inside the constructor, while the window is
// hidden; no failure here ends the application.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "app/action_guard.h"
#include "app/camera_app.h"
#include "app/plain_message_box.h"
#include "common/settings.h"
#include "update/download_job.h"
#include "update/https_client.h"
#include "update/release_check.h"
#include "update/release_statement.h"
#include "update/safe_unzip.h"
#include "update/update_room.h"
#include "update/version.h"

namespace kavrel {
namespace {

constexpr const char* kVersionPath = "/ftp/ProgramKavrel-PTZ/version.txt";
constexpr const char* kArchivePath = "/ftp/ProgramKavrel-PTZ/KavrelPTZ.zip";
// A version text is a few bytes; a longer body is not one.
constexpr std::size_t kMaxVersionBytes = 4096;
constexpr int kProgressSteps = 1000;

void console(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The server's base address from the settings, without a trailing "/"; empty: no server.
std::string update_base_url() {
    QString base = settings::value(settings::kUpdateUrl).trimmed();
    while (base.endsWith('/')) base.chop(1);
    return base.toStdString();
}

update::HttpsOptions https_options() {
    update::HttpsOptions options;
    options.ca_file = settings::value(settings::kUpdateCaFile).trimmed();
    return options;
}

void install_error(const QString& text) {
    console("Błąd instalacji: " + text);
    plain_critical(nullptr, "Błąd instalacji", text);
}

QString release_failure(const update::ReleaseCheck& check, const QString& offered) {
    using Outcome = update::ReleaseCheck::Outcome;
    const QString not_started = " Instalator nie został uruchomiony.";
    const QString signed_version = QString::fromStdString(check.version);
    switch (check.outcome) {
        case Outcome::NoKey:
            return "Brak klucza publicznego do sprawdzenia podpisu instalatora (ustawienie update/public_key)." +
                   not_started;
        case Outcome::BadKey:
            return "Klucz publiczny w ustawieniu update/public_key jest nieprawidłowy." + not_started;
        case Outcome::NoStatement:
            return QString("Brak podpisu wydania (%1, %2).")
                       .arg(update::kStatementName, update::kStatementSignatureName) +
                   not_started;
        case Outcome::BadSignature:
            return "Podpis instalatora jest nieprawidłowy: plik nie pochodzi od wydawcy programu lub został zmieniony." +
                   not_started;
        case Outcome::BadStatement:
            return QString("Podpisany opis wydania (%1) ma nieprawidłową postać.").arg(update::kStatementName) +
                   not_started;
        case Outcome::WrongVersion:
            return QString("Archiwum zawiera wersję %1, a serwer zaoferował wersję %2.").arg(signed_version, offered) +
                   not_started;
        case Outcome::NotNewer:
            return QString("Archiwum zawiera wersję %1, która nie jest nowsza od używanej wersji %2.")
                       .arg(signed_version, QString::fromUtf8(update::kRunningVersion.data(),
                                                              static_cast<qsizetype>(update::kRunningVersion.size()))) +
                   not_started;
        case Outcome::FileError:
        case Outcome::Valid:
            break;
    }
    return "Nie można odczytać instalatora do sprawdzenia podpisu: " + QString::fromStdString(check.detail) +
           not_started;
}

QString progress_text(std::uint64_t received, std::uint64_t total) {
    const QLocale polish(QLocale::Polish);
    QString text = "Pobieranie aktualizacji…\nPobrano " + polish.toString(static_cast<qulonglong>(received));
    if (total > 0) text += " z " + polish.toString(static_cast<qulonglong>(total));
    return text + " bajtów";
}

struct ProgressDownload {
    update::DownloadResult result;
    bool cancelled = false;
};

// Runs the download on its own thread while a modal progress dialog shows the bytes so far
// and offers Cancel; the UI thread keeps its event loop meanwhile. Returns once the
// download's thread has ended.
ProgressDownload download_with_progress(const std::string& url, const QString& path,
                                        const update::HttpsOptions& options) {
    ProgressDownload outcome;
    update::DownloadJob job(url, path, options);

    QProgressDialog dialog;
    dialog.setObjectName("update_progress_dialog");
    dialog.setWindowTitle("Pobieranie aktualizacji");
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(0);
    auto* label = new QLabel(&dialog);
    label->setTextFormat(Qt::PlainText);
    dialog.setLabel(label);
    dialog.setCancelButtonText("Anuluj");
    dialog.setRange(0, 0);
    dialog.setLabelText(progress_text(0, 0));
    // Cancel asks the download to stop; the dialog stays until its thread has ended.
    // (Its own reaction, hiding at once, is taken off first.)
    QObject::disconnect(&dialog, &QProgressDialog::canceled, nullptr, nullptr);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        job.cancel();
        dialog.setLabelText("Przerywanie pobierania…");
    });
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (job.finished()) {
            dialog.accept();
            return;
        }
        if (job.cancel_requested()) return;
        const std::uint64_t total = job.total();
        const std::uint64_t received = job.received();
        if (total > 0) {
            dialog.setMaximum(kProgressSteps);
            dialog.setValue(static_cast<int>(std::min(received, total) * kProgressSteps / total));
        }
        dialog.setLabelText(progress_text(received, total));
    });
    poll.start();
    dialog.exec();
    poll.stop();
    // Closed some other way (Esc, the window's close button) while still running: a cancel too.
    if (!job.finished()) job.cancel();
    while (!job.wait_for(std::chrono::seconds(1))) console("Oczekiwanie na zakończenie pobierania...");
    outcome.result = job.result();
    outcome.cancelled = job.cancel_requested();
    return outcome;
}

}  // namespace

void CameraApp::check_for_updates() {
    run_guarded("check_for_updates", [this] {
        const std::string base = update_base_url();
        if (base.empty()) return;  // no update server: nothing asked, nothing waited for

        update::HttpsOptions options = https_options();
        options.connect_timeout = std::chrono::seconds(5);
        options.total_timeout = std::chrono::seconds(5);
        const auto reply = update::https_get_text(base + kVersionPath, options, kMaxVersionBytes);
        if (!reply.ok) {
            console("Nie udało się sprawdzić aktualizacji: " + QString::fromStdString(reply.error));
            return;
        }
        if (reply.status != 200) return;
        const QString server_version = QString::fromUtf8(reply.body).trimmed();
        // Only digits and dots go further: the text is shown to the operator and names a folder.
        const std::string version = server_version.toStdString();
        if (!update::is_version_text(version) || !update::is_newer_version(update::kRunningVersion, version)) return;

        QMessageBox question(QMessageBox::Question, "Dostępna nowa wersja",
                             "Nowa wersja " + server_version + " dostępna! Czy chcesz pobrać aktualizację?",
                             QMessageBox::Yes | QMessageBox::No);
        question.setTextFormat(Qt::PlainText);
        // The window's texts are Polish; Qt's own button texts are not translated.
        question.button(QMessageBox::Yes)->setText("Tak");
        question.button(QMessageBox::No)->setText("Nie");
        if (question.exec() != QMessageBox::Yes) return;
        updates_->offered_version = server_version;
        download_update();
    });
}

void CameraApp::download_update() {
    QFileDialog dialog(nullptr, "Zapisz aktualizację", QString(), "Zip files (*.zip)");
    dialog.setObjectName("update_save_dialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix("zip");
    dialog.selectFile("KavrelPTZ.zip");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString file_path = dialog.selectedFiles().constFirst();

    update::HttpsOptions options = https_options();
    options.connect_timeout = std::chrono::seconds(10);
    options.stall_timeout = updates_->download_stall_timeout;
    options.total_timeout = updates_->download_total_timeout;
    const ProgressDownload download = download_with_progress(update_base_url() + kArchivePath, file_path, options);
    if (download.cancelled) {
        // As if the update had been declined: no box, and no half archive left behind.
        QFile::remove(file_path);
        console("Pobieranie aktualizacji przerwane.");
        return;
    }
    const update::DownloadResult& result = download.result;
    switch (result.outcome) {
        case update::DownloadResult::Outcome::NetworkError:
        case update::DownloadResult::Outcome::Cancelled:
            console("Błąd pobierania: " + QString::fromStdString(result.error));
            plain_critical(nullptr, "Błąd pobierania", "Nie udało się pobrać aktualizacji.");
            return;
        case update::DownloadResult::Outcome::FileError:
            console("Błąd zapisu pliku " + file_path + ": " + QString::fromStdString(result.error));
            plain_critical(nullptr, "Błąd pobierania",
                           "Nie można zapisać pliku " + QDir::toNativeSeparators(file_path) + ": " +
                               QString::fromStdString(result.error));
            return;
        case update::DownloadResult::Outcome::Done:
            break;
    }
    unpack_and_install(file_path);
}

void CameraApp::unpack_and_install(const QString& file_path) {
    // A folder of its own for this update, beside the archive and open to this user only:
    // whatever an earlier update left beside the archive is never taken for this one's.
    std::string folder_error;
    const auto made = update::make_extraction_folder(QFileInfo(file_path).absolutePath(),
                                                     "KavrelPTZ-" + updates_->offered_version + "-", folder_error);
    if (!made) {
        install_error("Nie można utworzyć folderu na rozpakowaną aktualizację: " +
                      QString::fromStdString(folder_error));
        return;
    }
    const QString folder = *made;
    // Files that are not started stay nowhere: nothing unchecked waits there to be run by hand.
    bool installer_running = false;
    const auto remove_folder = qScopeGuard([&] {
        if (!installer_running) QDir(folder).removeRecursively();
    });

    // Only the signed release is unpacked: nothing unsigned lands beside the installer (a
    // library placed there would be loaded by it).
    const auto report = update::extract_zip(file_path, folder, [](const std::vector<std::string>& parts) {
        return parts.size() == 1 && (parts[0] == update::kInstallerName || parts[0] == update::kStatementName ||
                                     parts[0] == update::kStatementSignatureName);
    });
    if (!report.opened) {
        install_error("Pobrany plik nie jest poprawnym archiwum ZIP (" + QString::fromStdString(report.error) +
                      ").");
        return;
    }
    for (const auto& name : report.refused)
        console("Pominięto element archiwum prowadzący poza folder: " + QString::fromStdString(name));
    for (const auto& name : report.skipped)
        console("Pominięto element archiwum spoza podpisanego wydania: " + QString::fromStdString(name));
    if (!report.failed.empty()) {
        install_error("Nie udało się rozpakować aktualizacji: " + QString::fromStdString(report.failed.front()));
        return;
    }

    const QString installer = QDir(folder).filePath(update::kInstallerName);
    if (!QFileInfo(installer).isFile()) {
        plain_critical(nullptr, "Błąd instalacji", "Nie znaleziono pliku instalacyjnego.");
        return;
    }
    const auto check = update::check_release(folder, settings::value(settings::kUpdatePublicKey),
                                             updates_->offered_version.toStdString(), update::kRunningVersion);
    if (!check.valid()) {
        install_error(release_failure(check, updates_->offered_version));
        return;
    }
    // The verified file is the program to run: make sure it may be run (archives made on
    // Windows carry no Unix mode).
    QFile::setPermissions(installer, QFile::permissions(installer) | QFile::ExeOwner | QFile::ExeUser);
    // No shell, no arguments, not waited for.
    if (!QProcess::startDetached(installer, {}, folder)) {
        install_error("Nie udało się uruchomić instalatora.");
        return;
    }
    installer_running = true;
    console("Uruchomiono instalator " + installer + "; program kończy pracę.");
    updates_->installer_started = true;
}

bool CameraApp::installer_started() const { return updates_->installer_started; }

void CameraApp::set_download_timeouts(std::chrono::milliseconds stall, std::chrono::milliseconds total) {
    updates_->download_stall_timeout = stall;
    updates_->download_total_timeout = total;
}

}  // namespace kavrel

// CameraApp's update check: the version question, the save dialog and download, unpacking,
// the installer's signature and its start. Runs on the UI thread inside the constructor,
// while the window is hidden; no failure here ends the application.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

#include <cstdio>

#include "app/action_guard.h"
#include "app/camera_app.h"
#include "common/settings.h"
#include "update/https_client.h"
#include "update/safe_unzip.h"
#include "update/signature.h"
#include "update/version.h"

namespace kavrel {
namespace {

constexpr const char* kVersionPath = "/ftp/ProgramKavrel-PTZ/version.txt";
constexpr const char* kArchivePath = "/ftp/ProgramKavrel-PTZ/KavrelPTZ.zip";
constexpr const char* kInstallerName = "KavrelPTZ.exe";
constexpr const char* kSignatureSuffix = ".sig";
// A version text is a few bytes; a longer body is not one.
constexpr std::size_t kMaxVersionBytes = 4096;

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
    QMessageBox::critical(nullptr, "Błąd instalacji", text);
}

QString signature_failure(const update::SignatureCheck& check) {
    using Outcome = update::SignatureCheck::Outcome;
    const QString not_started = " Instalator nie został uruchomiony.";
    switch (check.outcome) {
        case Outcome::NoKey:
            return "Brak klucza publicznego do sprawdzenia podpisu instalatora (ustawienie update/public_key)." +
                   not_started;
        case Outcome::BadKey:
            return "Klucz publiczny w ustawieniu update/public_key jest nieprawidłowy." + not_started;
        case Outcome::NoSignature:
            return QString("Brak podpisu instalatora (%1%2).").arg(kInstallerName, kSignatureSuffix) + not_started;
        case Outcome::BadSignature:
            return "Podpis instalatora jest nieprawidłowy: plik nie pochodzi od wydawcy programu lub został zmieniony." +
                   not_started;
        case Outcome::FileError:
        case Outcome::Valid:
            break;
    }
    return "Nie można odczytać instalatora do sprawdzenia podpisu: " + QString::fromStdString(check.detail) +
           not_started;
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
        if (!update::is_newer_version(update::kRunningVersion, server_version.toStdString())) return;

        QMessageBox question(QMessageBox::Question, "Dostępna nowa wersja",
                             "Nowa wersja " + server_version + " dostępna! Czy chcesz pobrać aktualizację?",
                             QMessageBox::Yes | QMessageBox::No);
        // The window's texts are Polish; Qt's own button texts are not translated.
        question.button(QMessageBox::Yes)->setText("Tak");
        question.button(QMessageBox::No)->setText("Nie");
        if (question.exec() == QMessageBox::Yes) download_update();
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
    options.stall_timeout = download_stall_timeout_;
    options.total_timeout = download_total_timeout_;
    const auto result = update::https_download_to_file(update_base_url() + kArchivePath, file_path, options);
    switch (result.outcome) {
        case update::DownloadResult::Outcome::NetworkError:
            console("Błąd pobierania: " + QString::fromStdString(result.error));
            QMessageBox::critical(nullptr, "Błąd pobierania", "Nie udało się pobrać aktualizacji.");
            return;
        case update::DownloadResult::Outcome::FileError:
            console("Błąd zapisu pliku " + file_path + ": " + QString::fromStdString(result.error));
            QMessageBox::critical(nullptr, "Błąd pobierania",
                                  "Nie można zapisać pliku " + QDir::toNativeSeparators(file_path) + ": " +
                                      QString::fromStdString(result.error));
            return;
        case update::DownloadResult::Outcome::Done:
            break;
    }
    unpack_and_install(file_path);
}

void CameraApp::unpack_and_install(const QString& file_path) {
    const QString folder = QFileInfo(file_path).absolutePath();
    const auto report = update::extract_zip(file_path, folder);
    if (!report.opened) {
        install_error("Pobrany plik nie jest poprawnym archiwum ZIP (" + QString::fromStdString(report.error) +
                      ").");
        return;
    }
    for (const auto& name : report.refused)
        console("Pominięto element archiwum prowadzący poza folder: " + QString::fromStdString(name));
    if (!report.failed.empty()) {
        install_error("Nie udało się rozpakować aktualizacji: " + QString::fromStdString(report.failed.front()));
        return;
    }

    const QString installer = QDir(folder).filePath(kInstallerName);
    if (!QFileInfo(installer).isFile()) {
        QMessageBox::critical(nullptr, "Błąd instalacji", "Nie znaleziono pliku instalacyjnego.");
        return;
    }
    const auto check =
        update::verify_signature(installer, installer + kSignatureSuffix, settings::value(settings::kUpdatePublicKey));
    if (!check.valid()) {
        install_error(signature_failure(check));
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
    console("Uruchomiono instalator " + installer + "; program kończy pracę.");
    installer_started_ = true;
}

void CameraApp::set_download_timeouts(std::chrono::milliseconds stall, std::chrono::milliseconds total) {
    download_stall_timeout_ = stall;
    download_total_timeout_ = total;
}

}  // namespace kavrel

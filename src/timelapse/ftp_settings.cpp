// The FTP settings frame, the upload of one photo and the "Test FTP" button.
#include "app/camera_app.h"
#include "app/plain_message_box.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "app/action_guard.h"
#include "app/ui_thread.h"
#include "timelapse/timelapse_room.h"

namespace kavrel {

void CameraApp::create_ftp_settings() {
    TimelapseRoom& room = *timelapse_;
    room.ftp_settings_frame = new QFrame(master_);
    room.ftp_settings_frame->setObjectName("ftp_settings_frame");
    room.ftp_settings_frame->setFrameShape(QFrame::Box);
    room.ftp_settings_frame->setLineWidth(1);
    room.ftp_settings_frame->setStyleSheet(
        "QFrame#ftp_settings_frame { background: #F0F0F0; border: 1px solid black; }");
    auto* grid = new QGridLayout(room.ftp_settings_frame);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(10);

    const auto add_row = [&](const char* label_name, const char* caption, const char* entry_name) {
        auto* label = new QLabel(QString::fromUtf8(caption), room.ftp_settings_frame);
        label->setObjectName(label_name);
        label->setStyleSheet("background: #F0F0F0;");
        auto* entry = new QLineEdit(room.ftp_settings_frame);
        entry->setObjectName(entry_name);
        place(label);
        place(entry);
        connect(entry, &QLineEdit::textChanged, this, [this] { timelapse_->refresh_ftp_settings(); });
        return entry;
    };
    room.ftp_address_entry = add_row("ftp_address_label", "Adres Serwera:", "ftp_address_entry");
    room.ftp_port_entry = add_row("ftp_port_label", "Port Serwera:", "ftp_port_entry");
    room.ftp_login_entry = add_row("ftp_login_label", "Login:", "ftp_login_entry");
    room.ftp_password_entry = add_row("ftp_password_label", "Hasło:", "ftp_password_entry");
    room.ftp_password_entry->setEchoMode(QLineEdit::Password);
    room.ftp_path_entry = add_row("ftp_path_label", "Ścieżka:", "ftp_path_entry");

    room.test_ftp_button = new QPushButton("Test FTP", room.ftp_settings_frame);
    room.test_ftp_button->setObjectName("test_ftp_button");
    room.test_ftp_button->setStyleSheet("QPushButton { background: #E47833; color: black; padding: 4px 10px; }");
    connect(room.test_ftp_button, &QPushButton::clicked, this,
            [this] { run_guarded("test_ftp_connection", [this] { test_ftp_connection(); }); });
    place(room.test_ftp_button);
    place(room.ftp_settings_frame);
}

void TimelapseRoom::refresh_ftp_settings() {
    TimelapseRoom& room = *this;
    timelapse::FtpSettings settings{room.ftp_address_entry->text().toStdString(),
                                    room.ftp_port_entry->text().toStdString(),
                                    room.ftp_login_entry->text().toStdString(),
                                    room.ftp_password_entry->text().toStdString(),
                                    room.ftp_path_entry->text().toStdString()};
    std::lock_guard lock(room.values_mutex);
    room.ftp = std::move(settings);
}

// Sends one local photo to the FTP server set on the page under its own name, or the next
// free numbered one when the server holds that name; true once the server has confirmed
// the store (`stored_name`: the name it took). Failures go to the console. Any thread.
bool CameraApp::upload_ftp(const std::string& path, std::string* stored_name) {
    TimelapseRoom& room = *timelapse_;
    timelapse::FtpSettings settings;
    timelapse::FtpOptions options;
    {
        // The lock covers the copying only. Held through the transfer, it would make
        // refresh_ftp_settings() wait on the UI thread and freeze typing.
        std::lock_guard lock(room.values_mutex);
        settings = room.ftp;
        options = room.ftp_options;
    }
    const timelapse::FtpResult result = timelapse::ftp_store(settings, path, options, /*keep_existing=*/true);
    if (result.ok && stored_name) *stored_name = result.stored_name;
    if (!result.ok) {
        std::printf("Błąd przesyłania na FTP: %s\n", result.error.c_str());
        std::fflush(stdout);
    }
    return result.ok;
}

// Works in three stages: the entries are read on the UI thread, the check runs on its own thread,
// and the result is posted back for the button and the box. An empty port fails here, whereas an
// upload takes it as 21.
void CameraApp::test_ftp_connection() {
    TimelapseRoom& room = *timelapse_;
    // One check at a time: the button stays disabled until the last one has shown its box.
    if (room.ftp_test_thread.joinable() || room.closing) return;
    const timelapse::FtpSettings settings{room.ftp_address_entry->text().toStdString(),
                                          room.ftp_port_entry->text().toStdString(),
                                          room.ftp_login_entry->text().toStdString(),
                                          room.ftp_password_entry->text().toStdString(),
                                          room.ftp_path_entry->text().toStdString()};
    timelapse::FtpOptions options;
    {
        // The copy carries the pointer to the cancel flag, not its value, so a flag raised later
        // still reaches a check under way.
        std::lock_guard lock(room.values_mutex);
        options = room.ftp_options;
    }
    room.test_ftp_button->setEnabled(false);
    // A slow server holds the check for the connect time-out plus a reply time-out per
    // command: on a thread of its own, so the window stays live. Closing the window cuts it
    // short (options.cancel) and joins it; its box is then never shown.
    room.ftp_test_thread = std::thread([this, settings, options] {
        // Settings and options are captured by value because test_ftp_connection() returns while
        // the check is still running.
        const timelapse::FtpResult result = timelapse::ftp_check(settings, options);
        post_to_ui(this, [this, result] {
            TimelapseRoom& room = *timelapse_;
            // A thread stays joinable after its work is done, so without this join the test at the
            // top would turn away each later click. Closing the window may have joined it already,
            // hence the check.
            if (room.ftp_test_thread.joinable()) room.ftp_test_thread.join();
            if (room.closing) return;
            room.test_ftp_button->setEnabled(true);
            run_guarded("test_ftp_connection", [this, &result] {
                if (result.ok)
                    QMessageBox::information(master_, "Sukces",
                                             QString::fromUtf8("Połączenie z serwerem FTP zostało nawiązane."));
                else
                    plain_critical(master_, QString::fromUtf8("Błąd"),
                                   QString::fromUtf8("Nie można połączyć się z serwerem FTP: ") +
                                       QString::fromStdString(result.error));
            });
        });
    });
}

// Takes effect from the next upload or test, as one under way keeps its own copy. Reply time-outs
// are rounded up to whole seconds for server replies but not for stalled data: 1500 ms gives 2 s
// for a reply and 1.5 s for a stall.
void CameraApp::set_ftp_timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds reply) {
    std::lock_guard lock(timelapse_->values_mutex);
    timelapse_->ftp_options.connect_timeout = connect;
    timelapse_->ftp_options.reply_timeout = reply;
}

}  // namespace kavrel

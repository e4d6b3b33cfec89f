// A CameraApp with the timelapse inputs filled in for the movie and recording tests, and
// one answerer for every dialog they open: message boxes (Yes or No to questions), the
// folder chooser and the whole-number dialog (both typed into), each recorded.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "dialog_typing.h"
#include "stdout_capture.h"

namespace kavrel::testing {

struct SeenModal {
    std::string kind;  // "box", "folder", "number"
    QString title;
    QString text;       // box text or dialog label
    QString directory;  // where a folder chooser started
    int minimum = 0, maximum = 0;
};

class DialogAnswerer {
public:
    DialogAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(QApplication::activeModalWidget()); });
        timer_.start(10);
    }
    // Answers in order; std::nullopt cancels. Questions without an answer get No.
    std::deque<std::optional<QString>> folders;
    std::deque<std::optional<int>> numbers;
    std::deque<bool> questions;
    std::vector<SeenModal> seen;

private:
    void answer(QWidget* modal) {
        if (answering_) return;  // a nested wait inside a dialog's answer
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.push_back({"box", box->windowTitle(), box->text(), {}, 0, 0});
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                const bool say_yes = !questions.empty() && questions.front();
                if (!questions.empty()) questions.pop_front();
                (say_yes ? yes : box->button(QMessageBox::No))->click();
            } else {
                box->done(QMessageBox::Ok);
            }
        } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            seen.push_back({"folder", chooser->windowTitle(), {}, chooser->directory().absolutePath(), 0, 0});
            std::optional<QString> folder;
            if (!folders.empty()) {
                folder = folders.front();
                folders.pop_front();
            }
            if (!folder) {
                chooser->reject();
                return;
            }
            answering_ = true;
            const QString failure = type_into_file_dialog(*chooser, *folder);
            answering_ = false;
            if (!failure.isEmpty()) {
                ADD_FAILURE() << "folder chooser: " << failure.toStdString();
                chooser->reject();
            }
        } else if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
            seen.push_back({"number", dialog->windowTitle(), dialog->labelText(), {}, dialog->intMinimum(),
                            dialog->intMaximum()});
            std::optional<int> number;
            if (!numbers.empty()) {
                number = numbers.front();
                numbers.pop_front();
            }
            if (!number) {
                dialog->reject();
                return;
            }
            answering_ = true;
            const QString failure = type_into_number_dialog(*dialog, *number);
            answering_ = false;
            if (!failure.isEmpty()) {
                ADD_FAILURE() << "number dialog: " << failure.toStdString();
                dialog->reject();
            }
        }
    }
    bool answering_ = false;
    QTimer timer_;
};

class MediaFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        photos_dir = folder.path() + "/zdjęcia 'ogród'";
        ASSERT_TRUE(QDir().mkpath(photos_dir));
    }
    QLineEdit* save_path_entry() { return widget<QLineEdit>("save_path_entry"); }
    QPushButton* create_movie_button() { return widget<QPushButton>("create_movie_button"); }
    QPushButton* start_recording_button() { return widget<QPushButton>("start_recording_button"); }
    QPushButton* stop_recording_button() { return widget<QPushButton>("stop_recording_button"); }
    QLineEdit* segment_duration_entry() { return widget<QLineEdit>("segment_duration_entry"); }
    void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Every day, all day, into `path`: the inputs every Start checks.
    void set_up_inputs(const QString& path) {
        save_path_entry()->setText(path);  // typed keys cannot carry every letter of a path
        for (const char* name : {"Pon", "Wt", "Śr", "Czw", "Pi", "So", "Niedz"})
            widget<QCheckBox>(("day_" + QString::fromUtf8(name)).toUtf8().constData())->setChecked(true);
        widget<QComboBox>("start_hour_combo")->setCurrentText("00:00");
        widget<QComboBox>("end_hour_combo")->setCurrentText("00:00");
    }
    // A timelapse started and stopped: what enables the movie button.
    void start_and_stop_timelapse() {
        press(widget<QPushButton>("start_timelapse_button"));
        press(widget<QPushButton>("stop_timelapse_button"));
    }

    DialogAnswerer dialogs;
    StdoutCapture console;
    QTemporaryDir folder;
    QString photos_dir;
};

}  // namespace kavrel::testing

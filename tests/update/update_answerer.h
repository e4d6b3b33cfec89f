// Plays the operator for the update check: answers the question box and every error box
// that opens while it lives, types the name into the save dialog, watches the download's
// progress dialog (and cancels it when told to), and records what each of them showed.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "dialog_typing.h"

namespace kavrel::testing {

struct SeenUpdateBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    Qt::TextFormat format;
};

struct SeenProgress {
    QString title;
    QString label;
    int maximum;
    bool visible;
    QString cancel_text;
};

struct SeenSaveDialog {
    QString file_name;  // the name the dialog offered
    QString default_suffix;
    QStringList name_filters;
    bool save_mode;
};

class UpdateAnswerer {
public:
    // answer_yes: the answer to a yes/no question; save_as: the path typed into the save
    // dialog (nothing: cancel it).
    UpdateAnswerer(bool answer_yes, std::optional<QString> save_as)
        : answer_yes_(answer_yes), save_as_(std::move(save_as)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(10);
    }
    std::vector<SeenUpdateBox> boxes;
    std::vector<SeenSaveDialog> dialogs;
    // Called with each box as it is answered.
    std::function<void(const SeenUpdateBox&)> on_box;
    // The progress dialog at each look while it is up.
    std::vector<SeenProgress> progress;
    // Clicks the progress dialog's Cancel once this holds for what it shows.
    std::function<bool(const SeenProgress&)> cancel_progress_when;
    bool progress_cancelled = false;
    // What kept a save dialog from taking the typed name (the dialog was then cancelled).
    QStringList dialog_failures;

private:
    void answer() {
        if (answering_) return;  // a nested wait inside the save dialog's answer
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->textFormat()});
            if (on_box) on_box(boxes.back());
            if (box->button(QMessageBox::Yes) && box->button(QMessageBox::No)) {
                box->button(answer_yes_ ? QMessageBox::Yes : QMessageBox::No)->click();
            } else {
                box->done(QMessageBox::Ok);
            }
        } else if (auto* bar = qobject_cast<QProgressDialog*>(modal)) {
            auto* label = bar->findChild<QLabel*>();
            auto* cancel = bar->findChild<QPushButton*>();
            progress.push_back({bar->windowTitle(), label ? label->text() : QString(), bar->maximum(),
                                bar->isVisible(), cancel ? cancel->text() : QString()});
            if (cancel && cancel_progress_when && !progress_cancelled && cancel_progress_when(progress.back())) {
                progress_cancelled = true;
                cancel->click();
            }
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            QString offered;
            if (auto* name_edit = dialog->findChild<QLineEdit*>("fileNameEdit")) offered = name_edit->text();
            dialogs.push_back({offered, dialog->defaultSuffix(), dialog->nameFilters(),
                               dialog->acceptMode() == QFileDialog::AcceptSave});
            if (!save_as_) {
                dialog->reject();
                return;
            }
            answering_ = true;
            const QString failure = type_into_file_dialog(*dialog, *save_as_);
            answering_ = false;
            if (!failure.isEmpty()) {
                dialog_failures.push_back(failure);
                std::fprintf(stderr, "save dialog: %s\n", qPrintable(failure));
                dialog->reject();
            }
        }
    }

    bool answering_ = false;
    bool answer_yes_;
    std::optional<QString> save_as_;
    QTimer timer_;
};

}  // namespace kavrel::testing

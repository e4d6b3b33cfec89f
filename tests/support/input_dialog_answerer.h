// Answers every whole-number input dialog that opens while it lives: types the next of
// its answers into the dialog's field and accepts, or cancels when the answers are used up
// (or none was given). What kept a dialog from taking its answer is recorded (and the
// dialog cancelled).
#pragma once

#include <QApplication>
#include <QInputDialog>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

#include "dialog_typing.h"

namespace kavrel::testing {

struct SeenDialog {
    QString title;
    QString label;
};

class InputDialogAnswerer {
public:
    // std::nullopt in `answers` cancels that dialog.
    explicit InputDialogAnswerer(std::vector<std::optional<int>> answers = {})
        : answers_(answers.begin(), answers.end()) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog || answering_) return;  // answering_: a nested wait inside an answer
            dialogs.push_back({dialog->windowTitle(), dialog->labelText()});
            std::optional<int> answer;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
            if (!answer) {
                dialog->reject();
                return;
            }
            answering_ = true;
            const QString failure = type_into_number_dialog(*dialog, *answer);
            answering_ = false;
            if (!failure.isEmpty()) {
                failures.push_back(failure);
                std::fprintf(stderr, "number dialog: %s\n", qPrintable(failure));
                dialog->reject();
            }
        });
        timer_.start(10);
    }
    std::vector<SeenDialog> dialogs;
    QStringList failures;

private:
    std::deque<std::optional<int>> answers_;
    bool answering_ = false;
    QTimer timer_;
};

}  // namespace kavrel::testing

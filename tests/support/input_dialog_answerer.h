// Answers every whole-number input dialog that opens while it lives: types the next of
// its answers and accepts, or cancels when the answers are used up (or none was given).
#pragma once

#include <QApplication>
#include <QInputDialog>
#include <QTimer>

#include <deque>
#include <optional>
#include <vector>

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
            if (!dialog) return;
            dialogs.push_back({dialog->windowTitle(), dialog->labelText()});
            std::optional<int> answer;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
            if (answer) {
                dialog->setIntValue(*answer);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        timer_.start(10);
    }
    std::vector<SeenDialog> dialogs;

private:
    std::deque<std::optional<int>> answers_;
    QTimer timer_;
};

}  // namespace kavrel::testing

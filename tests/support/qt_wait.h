// Waiting for a condition while the Qt event loop runs, and answering modal boxes.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace kavrel::testing {

// Runs the event loop until pred() holds or the time is up; returns pred().
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        QTest::qWait(10);
    }
    return true;
}

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    Qt::TextFormat format;
};

// Closes every message box that opens while it lives, recording what it said.
class ModalWatcher {
public:
    ModalWatcher() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->textFormat()});
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start(10);
    }
    std::vector<SeenBox> boxes;

private:
    QTimer timer_;
};

}  // namespace kavrel::testing

// Message boxes for texts that may carry words from outside (a camera, a server): shown as
// plain text, so that markup or a link in them is shown as it is, never rendered or followed.
#pragma once

#include <QMessageBox>

namespace kavrel {

inline int exec_plain_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

inline void plain_critical(QWidget* parent, const QString& title, const QString& text) {
    exec_plain_box(parent, QMessageBox::Critical, title, text);
}

inline void plain_information(QWidget* parent, const QString& title, const QString& text) {
    exec_plain_box(parent, QMessageBox::Information, title, text);
}

}  // namespace kavrel

// Answers an open file dialog as an operator does: clicks into its name field, clears it,
// types the name and presses the accept button. Each step waits for the state it needs (the
// dialog shown and active, the field holding the focus, the button enabled), never for a
// time: the dialog keeps the typed text only while the field has the focus, and reads its
// folders on a thread of its own.
#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>

#include "qt_wait.h"

namespace kavrel::testing {

namespace file_dialog_detail {

inline QPushButton* accept_button(QFileDialog& dialog) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    if (!buttons) return nullptr;
    for (QAbstractButton* button : buttons->buttons())
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

// Keys as a keyboard sends them: a letter's key is its capital; letters beyond Latin-1
// (which QTest::keyClick cannot carry) are sent with their text.
inline void type_text(QWidget* field, const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(field, ch.toLatin1());
        } else {
            const Qt::Key key = ch.isLetter() ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, field, key, QString(ch), Qt::NoModifier);
        }
    }
}

}  // namespace file_dialog_detail

// Types `name` (a path, or a name in the dialog's folder) and accepts. Returns what kept the
// dialog from taking it, or an empty text once the dialog has closed with it; on a failure
// the dialog is left open for the caller to reject.
inline QString type_into_file_dialog(QFileDialog& dialog, const QString& name,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    QLineEdit* field = dialog.findChild<QLineEdit*>("fileNameEdit");
    if (!field) return "the file dialog has no name field (a native dialog?)";
    if (!wait_until([&] { return dialog.isVisible() && field->isVisible() && field->isEnabled(); }, timeout))
        return "the file dialog's name field was never shown";
    dialog.activateWindow();
    if (!wait_until([&] { return QApplication::activeWindow() == &dialog; }, timeout))
        return "the file dialog never became the active window";
    QTest::mouseClick(field, Qt::LeftButton);
    if (!wait_until([&] { return field->hasFocus(); }, timeout)) return "the name field never took the focus";

    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    if (!field->text().isEmpty()) return "the name field kept \"" + field->text() + "\" after clearing";
    file_dialog_detail::type_text(field, name);
    if (field->text() != name) return "the name field holds \"" + field->text() + "\", not the typed name";

    QPushButton* accept = file_dialog_detail::accept_button(dialog);
    if (!accept) return "the file dialog has no accept button";
    if (!wait_until([&] { return accept->isEnabled(); }, timeout))
        return "the accept button stayed disabled for \"" + name + "\"";
    QTest::mouseClick(accept, Qt::LeftButton);
    if (dialog.isVisible()) return "the file dialog stayed open after accepting \"" + name + "\"";
    return {};
}

}  // namespace kavrel::testing

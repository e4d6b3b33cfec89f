// Answers an open dialog as an operator does: clicks into its field, clears it, types the
// answer and presses the accept button. Each step waits for the state it needs (the dialog
// shown and active, the field holding the focus, the button enabled), never for a time: a
// file dialog keeps the typed text only while its name field has the focus, and reads its
// folders on a thread of its own.
#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <chrono>

#include "qt_wait.h"

namespace kavrel::testing {

namespace dialog_typing_detail {

inline QPushButton* accept_button(QDialog& dialog) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    if (!buttons) return nullptr;
    for (QAbstractButton* button : buttons->buttons())
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

// Keys as a keyboard sends them: a letter's key is its capital; letters beyond Latin-1
// (which QTest::keyClick cannot carry) are sent with their text.
inline void type_text(QWidget* target, const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(target, ch.toLatin1());
        } else {
            const Qt::Key key = ch.isLetter() ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, target, key, QString(ch), Qt::NoModifier);
        }
    }
}

// `edit` shows what was typed; `field` is the widget that takes the focus and the keys
// (the edit itself, or the spin box around it).
inline QString type_and_accept(QDialog& dialog, QWidget* field, QLineEdit* edit, const QString& text,
                               std::chrono::milliseconds timeout) {
    if (!wait_until([&] { return dialog.isVisible() && edit->isVisible() && edit->isEnabled(); }, timeout))
        return "the dialog's field was never shown";
    dialog.activateWindow();
    if (!wait_until([&] { return QApplication::activeWindow() == &dialog; }, timeout))
        return "the dialog never became the active window";
    QTest::mouseClick(edit, Qt::LeftButton);
    if (!wait_until([&] { return field->hasFocus(); }, timeout)) return "the dialog's field never took the focus";

    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    if (!edit->text().isEmpty()) return "the field kept \"" + edit->text() + "\" after clearing";
    type_text(field, text);
    if (edit->text() != text) return "the field holds \"" + edit->text() + "\", not the typed \"" + text + "\"";

    QPushButton* accept = accept_button(dialog);
    if (!accept) return "the dialog has no accept button";
    if (!wait_until([&] { return accept->isEnabled(); }, timeout))
        return "the accept button stayed disabled for \"" + text + "\"";
    QTest::mouseClick(accept, Qt::LeftButton);
    if (dialog.isVisible()) return "the dialog stayed open after accepting \"" + text + "\"";
    return {};
}

}  // namespace dialog_typing_detail

// Types `name` (a path, or a name in the dialog's folder) into the file dialog's name field
// and accepts. Returns what kept the dialog from taking it, or an empty text once the dialog
// has closed with it; on a failure the dialog is left open for the caller to reject.
inline QString type_into_file_dialog(QFileDialog& dialog, const QString& name,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    QLineEdit* field = dialog.findChild<QLineEdit*>("fileNameEdit");
    if (!field) return "the file dialog has no name field (a native dialog?)";
    return dialog_typing_detail::type_and_accept(dialog, field, field, name, timeout);
}

// The same for a whole-number input dialog: the number typed into its spin box.
inline QString type_into_number_dialog(QInputDialog& dialog, int number,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto* spin = dialog.findChild<QSpinBox*>();
    QLineEdit* edit = spin ? spin->findChild<QLineEdit*>() : nullptr;
    if (!edit) return "the input dialog has no number field";
    return dialog_typing_detail::type_and_accept(dialog, spin, edit, QString::number(number), timeout);
}

}  // namespace kavrel::testing

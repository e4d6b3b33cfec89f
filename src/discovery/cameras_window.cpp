/*
 * Builds the window that lists the found cameras and adds lines to that list. open_cameras_window
 * hands back plain pointers to the window, the list and the button; the list pointer is what
 * append_cameras then takes, batch after batch. The text and colour of each line come from the
 * discovery rules, and the findings are kept here only as formatted text in the document.
 */
#include "discovery/cameras_window.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "discovery/discovery_rules.h"

namespace kavrel::discovery {

namespace {

// The foreground is for the eye; the property lets code read the tag's name back from the text.
// Sizes are passed along because a string_view need not end in a null.
QTextCharFormat tag_format(const ColourTag& tag) {
    QTextCharFormat format;
    format.setForeground(QColor(QString::fromUtf8(tag.colour.data(), static_cast<int>(tag.colour.size()))));
    format.setProperty(kColourTagProperty, QString::fromUtf8(tag.tag.data(), static_cast<int>(tag.tag.size())));
    return format;
}

}  // namespace

CamerasWindow open_cameras_window(QWidget* master, const QString& title) {
    CamerasWindow parts;
    // A window of the main window's: it goes with the main window and never holds the run.
    parts.window = new QWidget(master, Qt::Window);
    parts.window->setObjectName("cameras_window");
    // Closing the window also deletes the list and the button, its children, so none of the
    // returned pointers may be used after that.
    parts.window->setAttribute(Qt::WA_DeleteOnClose);
    parts.window->setAttribute(Qt::WA_QuitOnClose, false);
    parts.window->setWindowTitle(title);

    parts.camera_text = new QTextEdit(parts.window);
    parts.camera_text->setObjectName("camera_text");
    QFont font("Helvetica", 12);
    font.setBold(true);
    parts.camera_text->setFont(font);
    parts.camera_text->document()->setDefaultFont(font);
    // This blue reaches only text without a foreground of its own; the lines from append_cameras
    // bring their tag's colour.
    QPalette palette = parts.camera_text->palette();
    palette.setColor(QPalette::Text, QColor("blue"));
    parts.camera_text->setPalette(palette);
    parts.camera_text->setFrameShape(QFrame::NoFrame);
    parts.camera_text->setLineWrapMode(QTextEdit::NoWrap);
    parts.camera_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    parts.camera_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    parts.camera_text->setAcceptRichText(false);
    parts.camera_text->setReadOnly(true);

    parts.refresh_button = new QPushButton("Odśwież", parts.window);
    parts.refresh_button->setObjectName("refresh_button");

    auto* layout = new QVBoxLayout(parts.window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(parts.camera_text, 1);
    layout->addSpacing(10);
    layout->addWidget(parts.refresh_button, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    parts.window->resize(800, 290);
    parts.window->move(300, 100);
    parts.window->show();
    return parts;
}

// An empty vector leaves the list as it is, which is how a new search opens a blank window.
void append_cameras(QTextEdit* camera_text, const std::vector<FoundCamera>& cameras) {
    camera_text->setReadOnly(false);
    // A cursor of its own: the view's cursor, and so its scroll position, stay where they are.
    QTextCursor end(camera_text->document());
    for (const FoundCamera& found : cameras) {
        end.movePosition(QTextCursor::End);
        end.insertText(QString::fromStdString(camera_line(found.address, found.label)),
                       tag_format(colour_tag_for_label(found.label)));
    }
    camera_text->setReadOnly(true);
}

}  // namespace kavrel::discovery

// The found-cameras window: a top-level window of the main window's own (closed with it,
// never keeping the program alive), the read-only list `camera_text` with its four colour tags,
// and the fixed "Odśwież" button below it.
#pragma once

#include <QString>
#include <QTextFormat>

#include <vector>

#include "discovery/discovery_queue.h"

class QPushButton;
class QTextEdit;
class QWidget;

namespace kavrel::discovery {

// A listed line's colour tag name is kept in its character format under this property.
inline constexpr int kColourTagProperty = QTextFormat::UserProperty + 1;

struct CamerasWindow {
    QWidget* window = nullptr;  // object name "cameras_window"; deletes itself when closed
    QTextEdit* camera_text = nullptr;
    QPushButton* refresh_button = nullptr;
};

// Opens the window at "800x290+300+100" with `title`, empty.
CamerasWindow open_cameras_window(QWidget* master, const QString& title);

// Appends one line per finding at the end of the list, in its label's colour; the list stays
// read-only for the operator and is not scrolled.
void append_cameras(QTextEdit* camera_text, const std::vector<FoundCamera>& cameras);

}  // namespace kavrel::discovery

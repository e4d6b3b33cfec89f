// Help: the manual opens in the system's PDF viewer.
#include "app/camera_app.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace kavrel {

void CameraApp::open_instructions() {
    // Opened directly, not through a command interpreter; a missing file or viewer is not reported.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::current().absoluteFilePath("Instrukcja.pdf")));
}

}  // namespace kavrel

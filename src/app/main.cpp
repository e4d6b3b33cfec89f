// Kavrel-PTZ: the program's entry. No arguments; the data files are read from the
// working directory.
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/camera_app.h"
#include "common/log_records.h"
#include "common/settings.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    int exit_code = 0;
    {
        QWidget master;
        QImageReader icon_reader("48.ico");
        const QImage icon_image = icon_reader.read();
        if (icon_image.isNull()) {
            std::fprintf(stderr, "Nie można wczytać ikony 48.ico: %s\n",
                         qPrintable(icon_reader.errorString()));
            return 1;
        }
        master.setWindowIcon(QIcon("48.ico"));
        master.setMinimumSize(400, 600);
        // Every installation setting appears in the file, for the operator to edit.
        kavrel::settings::write_missing_defaults();
        try {
            kavrel::CameraApp camera_app(&master);
            if (!camera_app.installer_started()) exit_code = application.exec();
            camera_app.shutdown();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Błąd uruchamiania: %s\n", e.what());
            exit_code = 1;
        }
    }
    std::fflush(stdout);
    kavrel::logrec::close_file();
    // A worker still waiting out a camera's time-out must not meet the libraries' static
    // destructors: leave without running them.
    std::quick_exit(exit_code);
}

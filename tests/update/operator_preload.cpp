// Loaded into the real kavrel-ptz (LD_PRELOAD) by the end-to-end update tests: plays the
// operator through UpdateAnswerer and reports on standard error what the program showed.
//   KAVREL_TEST_ANSWER=yes|no   the answer to the update question
//   KAVREL_TEST_SAVE_AS=PATH    the file chosen in the save dialog (unset: cancel)
// Each box is reported as "box: TITLE | TEXT"; the main window's first showing as
// "window shown", after which the window is closed so that the run ends.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

#include <cstdio>

#include "update_answerer.h"

namespace {

class ShowReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The main window only: not a dialog, nor the completion list typing a name opens.
        if (event->type() == QEvent::Show && widget && widget->windowType() == Qt::Window &&
            !qobject_cast<QDialog*>(widget) && !reported_) {
            reported_ = true;
            std::fprintf(stderr, "window shown\n");
            QTimer::singleShot(300, widget, [widget] { widget->close(); });
        }
        return false;
    }

private:
    bool reported_ = false;
};

void install_operator() {
    // Qt's own file dialog, whose name field the operator types into.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    const bool yes = qEnvironmentVariable("KAVREL_TEST_ANSWER") == "yes";
    std::optional<QString> save_as;
    if (qEnvironmentVariableIsSet("KAVREL_TEST_SAVE_AS")) save_as = qEnvironmentVariable("KAVREL_TEST_SAVE_AS");
    auto* answerer = new kavrel::testing::UpdateAnswerer(yes, save_as);
    answerer->on_box = [](const kavrel::testing::SeenUpdateBox& box) {
        std::fprintf(stderr, "box: %s | %s\n", qPrintable(box.title), qPrintable(box.text));
        std::fflush(stderr);
    };
    QCoreApplication::instance()->installEventFilter(new ShowReporter);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_operator)

// Start-up as the operator meets it: the window, its first state, and the data files.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include "app_fixture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::AppFixture;
using kavrel::testing::ModalWatcher;

using Startup = AppFixture;

// Two tests look at the window the fixture has put up in this process; the last starts the real
// executable as a child, because a start-up that ends the program has to be watched from outside.
// They lean on the current directory: app.log and 48.ico are looked up relative to it, so a test
// that moves it must put it back.
TEST_F(Startup, ShowsTheTitledWindowWithAnEmptyPanelInPolish) {
    EXPECT_TRUE(master->isVisible());
    EXPECT_EQ(master->windowTitle(), "Kavrel Kontrola kamer ONVIF");
    // The offscreen screen (800x600) cannot hold the window: it opens at the screen's top-left
    // corner instead of +500+50 (screens that can: window_place_gui_tests).
    const QRect free = master->screen()->availableGeometry();
    ASSERT_GT(master->frameGeometry().width(), free.width());
    EXPECT_EQ(master->pos(), free.topLeft());
    EXPECT_EQ(app->language(), "Polski");
    QStringList families;
    for (int i = 0; i < camera_dropdown()->count(); ++i) families << camera_dropdown()->itemText(i);
    EXPECT_EQ(families, (QStringList{"ICSEE/XMeye", "Camhi", "Videolink", "Setoong"}));
    EXPECT_EQ(app->camera_var(), "Wybierz Kamerę");
    // Index -1 is Qt's value for no current item, so the prompt in camera_var() is not one of the
    // four entries.
    EXPECT_EQ(camera_dropdown()->currentIndex(), -1);
    EXPECT_FALSE(camera_dropdown()->isEditable());
    EXPECT_TRUE(ip_entry()->text().isEmpty());
    EXPECT_EQ(connect_button()->text(), "Połącz");
    EXPECT_EQ(widget<QLabel>("ip_label")->text(), "Adres IP:");
    EXPECT_EQ(widget<QLabel>("password_label")->text(), "Hasło:");
    EXPECT_FALSE(video_label()->has_picture());
    EXPECT_EQ(video_label()->size(), QSize(840, 580));
    EXPECT_FALSE(widget<QLabel>("logo_label")->pixmap().isNull());
    EXPECT_EQ(widget<QLabel>("logo_label")->pixmap().size(), QSize(150, 60));
    EXPECT_TRUE(QFile::exists("app.log"));
    EXPECT_FALSE(app->display_loop_started());
}

TEST_F(Startup, HelpWithoutTheManualChangesNothingAndSaysNothing) {
    QTemporaryDir empty;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(empty.path()));
    ModalWatcher boxes;
    app->open_instructions();
    // Runs the event loop for a while, so a box opened from a queued event would still appear
    // before the check.
    QTest::qWait(200);
    // The current directory belongs to the whole process: left in the temporary folder, it would
    // break relative paths in later tests.
    QDir::setCurrent(previous);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(master->isVisible());
}

TEST(StartupProcess, MissingDataFilesEndStartUpWithAConsoleReportAndNoWindow) {
    QTemporaryDir empty;
    QProcess process;
    process.setWorkingDirectory(empty.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(KAVREL_PTZ_EXECUTABLE, {});
    // False on a time-out too, so a program that stays running fails here after 20 s.
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("48.ico"));

    // With the icon but without the logo it stops too.
    ASSERT_TRUE(QFile::copy(QDir::current().absoluteFilePath("48.ico"), empty.filePath("48.ico")));
    // The same QProcess keeps its working directory and environment between runs.
    process.start(KAVREL_PTZ_EXECUTABLE, {});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("kavrel.png"));
}

}  // namespace

// gtest main for the sound control's tests: each process gets settings of its own (a copy of
// the test settings), so that turning the sound on here never reaches another test.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    const QString shared = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Kavrel/Kavrel-PTZ.conf";
    QDir().mkpath(config.path() + "/Kavrel");
    QFile::copy(shared, config.path() + "/Kavrel/Kavrel-PTZ.conf");
    QFile(config.path() + "/Kavrel/Kavrel-PTZ.conf").setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

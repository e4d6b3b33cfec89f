// gtest main for the remembered-camera tests: each process gets settings of its own (a copy
// of the test settings with remembering on), set before anything reads them.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/settings.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    const QString shared = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Kavrel/Kavrel-PTZ.conf";
    QDir().mkpath(config.path() + "/Kavrel");
    QFile::copy(shared, config.path() + "/Kavrel/Kavrel-PTZ.conf");
    QFile file(config.path() + "/Kavrel/Kavrel-PTZ.conf");
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    // The shared test settings keep no cameras; these tests are about keeping them.
    kavrel::settings::set_value(kavrel::settings::kCamerasRemember, "true");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

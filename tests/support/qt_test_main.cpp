// gtest main for tests that need a QApplication (offscreen in the test environment).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt's own dialogs, whose fields the tests type into as an operator does.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

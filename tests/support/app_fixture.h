// A CameraApp on an offscreen main window, with its widgets found by name.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "display/video_label.h"
#include "app/camera_app.h"
#include "qt_wait.h"

namespace kavrel::testing {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        master = std::make_unique<QWidget>();
        app = new CameraApp(master.get());  // owned by master
    }
    void TearDown() override {
        if (!master) return;  // a test that closed the window itself
        app->shutdown();
        master.reset();
    }

    template <typename T>
    T* widget(const char* name) {
        T* w = master->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* ip_entry() { return widget<QLineEdit>("ip_entry"); }
    QLineEdit* login_entry() { return widget<QLineEdit>("login_entry"); }
    QLineEdit* password_entry() { return widget<QLineEdit>("password_entry"); }
    QComboBox* camera_dropdown() { return widget<QComboBox>("camera_dropdown"); }
    QPushButton* connect_button() { return widget<QPushButton>("connect_button"); }
    kavrel::VideoLabel* video_label() { return widget<kavrel::VideoLabel>("video_label"); }

    void type_into(QLineEdit* entry, const QString& text) {
        entry->clear();
        QTest::keyClicks(entry, text);
    }
    void choose_family(const QString& family) {
        const int index = camera_dropdown()->findText(family);
        ASSERT_GE(index, 0) << family.toStdString();
        camera_dropdown()->setCurrentIndex(index);
    }
    // Presses Connect and waits until the set-up it may start has ended (it runs on a worker).
    void press_connect() {
        QTest::mouseClick(connect_button(), Qt::LeftButton);
        wait_for_connect_setup();
    }
    void wait_for_connect_setup() {
        EXPECT_TRUE(wait_until([this] { return !app->connect_setup_running(); }, std::chrono::seconds(60)));
    }

    std::unique_ptr<QWidget> master;
    CameraApp* app = nullptr;
};

}  // namespace kavrel::testing

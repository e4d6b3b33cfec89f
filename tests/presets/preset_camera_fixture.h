// A window connected to a simulated camera with presets, for the preset and tour tests.
#pragma once

#include <QComboBox>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "camsim_process.h"
#include "http_get.h"

namespace kavrel::testing {

inline int onvif_port_of(const std::string& family) {
    return family == "ICSEE/XMeye" ? 8899 : family == "Camhi" ? 8080 : 80;
}

class PresetCameraFixture : public AppFixture {
protected:
    using Lines = std::vector<std::string>;

    // Starts a camera of `family` holding `presets` (camsim's TOKEN:NAME list) and connects
    // the window to it with `login` in the Login field. Boxes shown meanwhile go to `boxes`.
    void connect_to(const std::string& address, const std::string& family, const std::string& presets,
                    const QString& login = "admin", std::vector<std::string> onvif = {},
                    std::vector<std::string> camsim_args = {}) {
        std::vector<std::string> args = std::move(camsim_args);
        args.insert(args.end(), {"--onvif", "presets=" + presets});
        for (const std::string& item : onvif) args.insert(args.end(), {"--onvif", item});
        camera = std::make_unique<CamsimProcess>(
            CamsimOptions{.address = address, .family = family, .password = "secret", .size = "320x180", .extra_args = args});
        ASSERT_TRUE(camera->start()) << camera->error();
        this->address = address;
        port = onvif_port_of(family);
        type_into(ip_entry(), QString::fromStdString(address));
        choose_family(QString::fromStdString(family));
        type_into(login_entry(), login);
        type_into(password_entry(), "secret");
        press_connect();
        ASSERT_EQ(connect_button()->text(), "Rozłącz");
    }
    Lines requests() { return camsim_requests(address, port); }
    void clear_requests() { clear_camsim_requests(address, port); }
    // Changes the camera's settings now ("key=value" lines).
    void set_camera(const std::string& settings) {
        ASSERT_TRUE(http_send("POST", "http://" + address + ":" + std::to_string(port) + "/camsim/config", settings))
            << settings;
    }

    QComboBox* preset_dropdown() { return widget<QComboBox>("preset_dropdown"); }
    QStringList preset_list() {
        QStringList names;
        for (int i = 0; i < preset_dropdown()->count(); ++i) names << preset_dropdown()->itemText(i);
        return names;
    }
    // Types a name into the preset combo box, as the operator does.
    void type_preset(const QString& name) {
        preset_dropdown()->lineEdit()->clear();
        QTest::keyClicks(preset_dropdown()->lineEdit(), name);
    }
    // Clicks and waits until the camera's answer is on screen (operations run on workers).
    void click(const char* button) {
        QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton);
        wait_for_answers();
    }
    // The read alone, as at the end of an add or a clear.
    void read_presets() {
        app->update_presets();
        wait_for_answers();
    }
    void wait_for_answers() {
        EXPECT_TRUE(wait_until([this] { return app->camera_operations_under_way() == 0; }, std::chrono::seconds(30)));
    }

    std::unique_ptr<CamsimProcess> camera;
    ModalWatcher boxes;
    std::string address;
    int port = 0;
};

}  // namespace kavrel::testing

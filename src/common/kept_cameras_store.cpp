/*
 * Keeps the camera list as a settings array, one group of three strings per camera, in the order
 * of the vector. Each call opens the settings anew, so no state is held between load and save.
 */
#include "common/kept_cameras_store.h"

#include <QSettings>

#include "common/settings.h"

namespace kavrel::kept_cameras {

bool remember_enabled() {
    const QString v = settings::value(settings::kCamerasRemember).trimmed().toLower();
    // Remembering is on unless switched off: " OFF " counts as off after trimming and lowercasing,
    // while an empty or unknown value leaves it on.
    return !(v == "false" || v == "0" || v == "no" || v == "off");
}

std::vector<KeptCamera> load() {
    auto s = settings::open();
    std::vector<KeptCamera> cameras;
    const int n = s->beginReadArray("cameras/list");
    for (int i = 0; i < n; ++i) {
        s->setArrayIndex(i);
        KeptCamera camera{s->value("family").toString().toStdString(), s->value("address").toString().toStdString(),
                          s->value("login").toString().toStdString()};
        // The address identifies an entry, so one without it is skipped.
        if (!camera.address.empty()) cameras.push_back(std::move(camera));
    }
    s->endArray();
    return cameras;
}

void save(const std::vector<KeptCamera>& cameras) {
    auto s = settings::open();
    // Without this, saving two cameras over five would leave the old entries 3 to 5 behind in the
    // settings.
    s->remove("cameras/list");
    s->beginWriteArray("cameras/list", static_cast<int>(cameras.size()));
    for (int i = 0; i < static_cast<int>(cameras.size()); ++i) {
        s->setArrayIndex(i);
        s->setValue("family", QString::fromStdString(cameras[i].family));
        s->setValue("address", QString::fromStdString(cameras[i].address));
        s->setValue("login", QString::fromStdString(cameras[i].login));
    }
    s->endArray();
    settings::restrict_to_owner(*s);
}

QString keyring_key(const std::string& address) { return "camera/" + QString::fromStdString(address); }

}  // namespace kavrel::kept_cameras

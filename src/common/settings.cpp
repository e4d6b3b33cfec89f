#include "common/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace kavrel::settings {

namespace {

const Key* const kAllKeys[] = {&kDiscoveryUser, &kDiscoveryPassword, &kDiscoverySubnet,
                               &kUpdateUrl,     &kUpdatePublicKey,   &kUpdateCaFile, &kCamerasRemember};

}  // namespace

// The file holds a password: nobody but its owner may read it. QSettings replaces the file
// on every write, so its folder is closed too: a new file is never readable by others, not
// even before its permissions are set.
void restrict_to_owner(QSettings& settings) {
#ifdef Q_OS_WIN
    // The registry's user hive is the user's own already; there is no file to close.
    settings.sync();
    return;
#endif
    const QString folder = QFileInfo(settings.fileName()).absolutePath();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    settings.sync();
    QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

std::unique_ptr<QSettings> open() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Kavrel", "Kavrel-PTZ");
}

QString value(const Key& key) {
    return open()->value(key.name, QString::fromUtf8(key.fallback)).toString();
}

void set_value(const Key& key, const QString& value) {
    auto settings = open();
    settings->setValue(key.name, value);
    restrict_to_owner(*settings);
}

void write_missing_defaults() {
    auto settings = open();
    bool changed = false;
    for (const Key* key : kAllKeys) {
        if (!settings->contains(key->name)) {
            settings->setValue(key->name, QString::fromUtf8(key->fallback));
            changed = true;
        }
    }
    if (changed) restrict_to_owner(*settings);
}

QString file_path() { return open()->fileName(); }

}  // namespace kavrel::settings

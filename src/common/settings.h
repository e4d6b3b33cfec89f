// The installation's settings: one QSettings (organisation "Kavrel", application
// "Kavrel-PTZ"; on Linux $XDG_CONFIG_HOME/Kavrel/Kavrel-PTZ.conf), readable by its owner only.
// Everything the operator types lives for the run; only these values outlast it.
#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

namespace kavrel::settings {

// Keys and their defaults. A default lives here and nowhere else.
struct Key {
    const char* name;
    const char* fallback;
};
inline constexpr Key kDiscoveryUser{"discovery/user", "admin"};
inline constexpr Key kDiscoveryPassword{"discovery/password", "908172"};
// A base such as "127.0.0." replaces the one derived from the gateway's interface.
inline constexpr Key kDiscoverySubnet{"discovery/subnet", ""};
// The update server's base address; empty: no check at all. The build may give another default.
inline constexpr Key kUpdateUrl{"update/url", KAVREL_DEFAULT_UPDATE_URL};
inline constexpr Key kUpdatePublicKey{"update/public_key", KAVREL_DEFAULT_UPDATE_PUBLIC_KEY};
inline constexpr Key kUpdateCaFile{"update/ca_file", ""};
// Whether the window remembers the cameras it connected to (the list "cameras/list"; their
// passwords in the system's keyring, never here).
inline constexpr Key kCamerasRemember{"cameras/remember", "true"};
// The camera's sound: off until the operator turns it on, and its volume (0-100).
inline constexpr Key kSoundMuted{"sound/muted", "true"};
inline constexpr Key kSoundVolume{"sound/volume", "80"};

// The settings object of this installation (a new handle per call; cheap, thread-safe to use
// from one thread at a time).
std::unique_ptr<QSettings> open();

// The current value of `key`, or its default when the file does not set it.
QString value(const Key& key);

// Writes `key` and keeps the file readable by its owner only.
void set_value(const Key& key, const QString& value);

// Writes every key that the file does not hold yet with its default, so that the operator
// finds them all in one place to edit. The file is made readable by its owner only.
void write_missing_defaults();

// Closes the file to everyone but its owner, and writes it.
void restrict_to_owner(QSettings& settings);

// The settings file's path.
QString file_path();

}  // namespace kavrel::settings

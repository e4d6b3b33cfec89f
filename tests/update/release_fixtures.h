// Archives, keys and installers for the update tests: ZIP files written entry by entry
// (libzip), and signed releases made by the release tool (tools/release/make-release).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::testing {

struct ZipEntry {
    std::string name;
    QByteArray data;
    std::optional<std::uint32_t> unix_mode;  // with its file type bits, e.g. S_IFLNK | 0777
};

// Writes `entries` as they are (names unchecked) into a new ZIP file.
bool write_zip(const QString& path, const std::vector<ZipEntry>& entries);

// Runs tools/release/make-release with `args`; its standard output, or nothing on failure.
std::optional<QString> make_release(const QStringList& args);

struct ReleaseKey {
    QString private_key;  // PEM file
    QString public_key;   // as the update/public_key setting holds it
};
ReleaseKey new_release_key(const QString& folder, const QString& name = "release-key.pem");

// A test installer: a shell script that writes "<mark>" into `mark` in its folder with its
// argument count and working folder, waits `seconds`, then writes "<mark>.done".
QByteArray test_installer(const QString& mark = "installer-ran.txt", int seconds = 0);

QByteArray read_file(const QString& path);
bool write_file(const QString& path, const QByteArray& data);

}  // namespace kavrel::testing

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

// The Ed25519 signature of `message` by the private key in `private_key` (openssl), as the
// release tool writes it; empty on failure.
QByteArray sign(const QString& private_key, const QByteArray& message);

// The three top-level entries of a signed release, made here independently of the release
// tool: KavrelPTZ.exe (`installer`), KavrelPTZ.release naming `version` and the SHA-256 of
// `signed_installer` (by default `installer` itself), and KavrelPTZ.release.sig.
std::vector<ZipEntry> release_entries(const ReleaseKey& key, const QByteArray& installer, const QString& version,
                                      const std::optional<QByteArray>& signed_installer = std::nullopt);

// A test installer: a shell script that writes "<mark>" into `mark` in its folder with its
// argument count and working folder, waits `seconds`, then writes "<mark>.done".
QByteArray test_installer(const QString& mark = "installer-ran.txt", int seconds = 0);

QByteArray read_file(const QString& path);
bool write_file(const QString& path, const QByteArray& data);

}  // namespace kavrel::testing

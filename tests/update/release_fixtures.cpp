/*
 * Produces the inputs of the update tests. Keys come from the release tool, signatures from the
 * openssl command and archives from libzip. A release is put together in memory by
 * release_entries, which signs its statement through sign(), and is then written out by write_zip.
 * Failures come back as false, nullopt or empty data, so callers have to check.
 */
#include "release_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <zip.h>

namespace kavrel::testing {

bool write_zip(const QString& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const ZipEntry& entry : entries) {
        // The source takes no copy: the entries outlive zip_close below.
        zip_source_t* source = zip_source_buffer(archive, entry.data.constData(), entry.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // A source belongs to the archive only once it has been added; after a failed add it is
        // still ours to free.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        // Unix keeps the mode in the upper 16 bits of the external attributes: S_IFREG | 0755 is
        // 0x81ED, stored as 0x81ED0000.
        if (entry.unix_mode)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             *entry.unix_mode << 16);
    }
    // libzip reads the sources and writes the file here, so the entries' buffers must still be
    // alive and most write errors show up now.
    return zip_close(archive) == 0;
}

std::optional<QString> make_release(const QStringList& args) {
    QProcess tool;
    tool.start(KAVREL_MAKE_RELEASE, args);
    // The exit code means something only after a normal exit, hence the order of the checks.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

ReleaseKey new_release_key(const QString& folder, const QString& name) {
    ReleaseKey key;
    key.private_key = QDir(folder).filePath(name);
    key.public_key = make_release({"new-key", key.private_key}).value_or(QString());
    return key;
}

QByteArray sign(const QString& private_key, const QByteArray& message) {
    QTemporaryDir dir;
    if (!write_file(dir.filePath("message"), message)) return {};
    QProcess openssl;
    openssl.start("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", private_key, "-in", dir.filePath("message"),
                              "-out", dir.filePath("message.sig")});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return {};
    return read_file(dir.filePath("message.sig"));
}

std::vector<ZipEntry> release_entries(const ReleaseKey& key, const QByteArray& installer, const QString& version,
                                      const std::optional<QByteArray>& signed_installer) {
    // With signed_installer set, the statement names the hash of other bytes than those packed,
    // which gives a valid signature over a mismatched installer.
    const QByteArray sha256 =
        QCryptographicHash::hash(signed_installer.value_or(installer), QCryptographicHash::Sha256).toHex();
    // The same bytes are signed and packed; a difference of one line break would spoil the
    // signature.
    const QByteArray statement = "Kavrel-PTZ release\nversion: " + version.toUtf8() + "\nsha256: " + sha256 + "\n";
    return {{"KavrelPTZ.exe", installer, S_IFREG | 0755},
            {"KavrelPTZ.release", statement, std::nullopt},
            {"KavrelPTZ.release.sig", sign(key.private_key, statement), std::nullopt}};
}

QByteArray test_installer(const QString& mark, int seconds) {
    // The working folder is noted before the cd, so the mark tells where the caller started the
    // script. The .done file comes last and shows that the mark is complete.
    return QString("#!/bin/sh\n"
                   "started_in=$(pwd)\n"
                   "cd \"$(dirname \"$0\")\" || exit 1\n"
                   "echo \"args=$# cwd=$started_in\" > \"%1\"\n"
                   "sleep %2\n"
                   "echo done > \"%1.done\"\n")
        .arg(mark)
        .arg(seconds)
        .toUtf8();
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_file(const QString& path, const QByteArray& data) {
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

}  // namespace kavrel::testing
